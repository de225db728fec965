// The "Preferences" dialog: edits a copy of the preferences record on four pages (General,
// Compression Engine, Interface, Online Services) and returns it on OK.
#pragma once

#include "Preferences.h"
#include "SharingProtocol.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace vantorel {

class TPrefsForm : public QDialog {
public:
    // `profiles`: the names of the profiles folder, in the profile list's order.
    TPrefsForm(const Preferences& preferences, const QStringList& profiles, const ServiceAddresses& addresses,
               QWidget* parent = nullptr);
    // After OK: the record as the controls left it.
    const Preferences& Result() const { return m_prefs; }
    void accept() override;

    // Acts on an item of the Interface page's tree (by its number) as a click does.
    void ClickOption(int number);
    // Opens an address in the browser; replaced by tests. False when nothing could open it.
    std::function<bool(const QString&)> OpenAddress;

    // --- the controls, for the tests -----------------------------------------------------------
    QRadioButton& DefaultsRadio() const { return *m_defaultsRadio; }
    QRadioButton& ModeRadio() const { return *m_modeRadio; }
    QRadioButton& ProfileRadio() const { return *m_profileRadio; }
    QComboBox& ModeList() const { return *m_modeList; }
    QComboBox& ProfileList() const { return *m_profileList; }
    QSpinBox& Delay() const { return *m_delay; }
    QComboBox& Priority() const { return *m_priority; }
    QSpinBox& MaxDiff() const { return *m_maxDiff; }
    QSpinBox& MaxAttempts() const { return *m_maxAttempts; }
    QLineEdit& SharingId() const { return *m_sharingId; }
    QPushButton& ControlPageButton() const { return *m_controlPage; }
    QTreeWidget& Options() const { return *m_options; }
    // The picture state of a tree item: 0 unchecked, 1 checked, 2 radio off, 3 radio on.
    int OptionState(int number) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* MakeGeneralPage();
    QWidget* MakeEnginePage();
    QWidget* MakeInterfacePage();
    QWidget* MakeOnlinePage();
    void RefreshOptions();
    void RefreshRadios();
    void Open(const QString& address);

    Preferences m_prefs;
    ServiceAddresses m_addresses;
    QStringList m_profiles;

    QTabWidget* m_pages = nullptr;
    QRadioButton* m_defaultsRadio = nullptr;
    QRadioButton* m_modeRadio = nullptr;
    QRadioButton* m_profileRadio = nullptr;
    QComboBox* m_modeList = nullptr;
    QComboBox* m_profileList = nullptr;
    QCheckBox* m_saveSize = nullptr;
    QCheckBox* m_savePos = nullptr;
    QCheckBox* m_saveToolbars = nullptr;
    QSpinBox* m_delay = nullptr;
    QComboBox* m_priority = nullptr;
    QSpinBox* m_maxDiff = nullptr;
    QSpinBox* m_maxAttempts = nullptr;
    QTreeWidget* m_options = nullptr;
    QLineEdit* m_sharingId = nullptr;
    QPushButton* m_controlPage = nullptr;
};

} // namespace vantorel
