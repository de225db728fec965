// The "Edit/Verify Profile" dialog: what a profile sets (General), which of its parts take effect
// when it is applied (Mask), and the resizing it carries, chosen from the groups used last.
#pragma once

#include "ResamplingHistory.h"
#include "TJPEGProfile.h"

#include <QDialog>

#include <cstdint>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace vantorel {

class SettingsStore;

class TProfileForm : public QDialog {
public:
    // Works on a copy of `profile`; the history of resizing groups is read from `store` and
    // written back on OK only.
    TProfileForm(const TJPEGProfile& profile, SettingsStore& store, QWidget* parent = nullptr);
    // After OK: the profile with the chosen size and mask.
    const TJPEGProfile& Result() const { return m_profile; }
    void accept() override;

    // The mask the tree shows (each checked item sets its bit; bits without an item stay).
    std::uint32_t TreeMask() const;
    void SetTreeMask(std::uint32_t mask);
    // Toggles the tree item of a mask bit as a click does.
    void ToggleMaskItem(int bit);
    // Shows the General page as a switch to it does: the mask is read from the tree first.
    void ShowGeneral();

    QTabWidget& Pages() const { return *m_pages; }
    QTreeWidget& Parameters() const { return *m_parameters; }
    QTreeWidget& MaskTree() const { return *m_maskTree; }
    QGroupBox& SizeGroup() const { return *m_sizeGroup; }
    QCheckBox& SizeBox() const { return *m_sizeBox; }
    QComboBox& SizeList() const { return *m_sizeList; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* MakeGeneralPage();
    QWidget* MakeMaskPage();
    // The profile's resizing as the size group chooses it.
    void ApplySizeChoice(TJPEGProfile& profile) const;
    void RefreshParameters();
    void RefreshSizeGroup();

    TJPEGProfile m_profile;
    SettingsStore& m_store;
    std::vector<ResamplingEntry> m_history; // oldest first
    // Mask bits no tree item shows (18 and 19 of the default): kept as they are.
    std::uint32_t m_untreedBits = 0;

    QTabWidget* m_pages = nullptr;
    QTreeWidget* m_parameters = nullptr;
    QGroupBox* m_sizeGroup = nullptr;
    QCheckBox* m_sizeBox = nullptr;
    QComboBox* m_sizeList = nullptr;
    QTreeWidget* m_maskTree = nullptr;
};

} // namespace vantorel
