// Test helper: answers modal windows as they appear. Each step runs on the next modal window;
// a modal window that appears when no step is left is rejected at once and counted, so that
// a test never hangs on an unexpected dialog.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

class ModalDriver {
public:
    using Step = std::function<void(QWidget*)>;

    explicit ModalDriver(std::vector<Step> steps) : steps_(std::move(steps)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }

    // Modal windows that appeared with no step left, or that a step left open.
    int unexpected() const { return unexpected_; }
    // Steps run so far.
    std::size_t done() const { return next_; }

private:
    void poll() {
        QWidget* w = QApplication::activeModalWidget();
        if (w == nullptr || !w->isVisible()) return;
        if (next_ >= steps_.size()) {
            ++unexpected_;
            if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
            return;
        }
        steps_[next_++](w);
        if (w->isVisible()) {
            // The step failed before closing its window: close it so that the test ends.
            ++unexpected_;
            if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
        }
    }

    std::vector<Step> steps_;
    std::size_t next_ = 0;
    int unexpected_ = 0;
    QTimer timer_;
};
