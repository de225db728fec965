// A one-line label that, given less room than its text needs, ends the text in an ellipsis and shows
// it whole in its tool tip instead of cutting it off.
#pragma once

#include <QLabel>

#include <functional>

namespace vantorel {

class ElidingLabel : public QLabel {
public:
    explicit ElidingLabel(QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;
    bool Elided() const;
    // A click on the label (the status bar opens the image information with it).
    std::function<void()> OnClicked;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vantorel
