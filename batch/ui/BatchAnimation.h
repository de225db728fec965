// The animation strip of the batch progress window: a picture travelling from one folder to another.
#pragma once

#include <QWidget>

namespace vantorel {

// A paint box of the main thread; its owner moves the picture with SetPhase.
class BatchAnimation : public QWidget {
public:
    explicit BatchAnimation(QWidget* parent = nullptr);

    // 0 = the picture leaves the left folder, 1 = it reaches the right one; values outside are clamped.
    void SetPhase(double phase);
    double Phase() const { return m_phase; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_phase = 0;
};

} // namespace vantorel
