#pragma once
// A modal dialog that appears only when its job outlasts a delay, so that short
// jobs show nothing. Until then it is not on the screen at all: a window moved
// off the screen to wait there is pulled back into sight (at the top left, at
// once) by window managers that keep windows on the screen. It is modal all the
// same, so the program's other windows take no input meanwhile, as under a
// dialog on the screen; the questions its job asks are modal windows of their
// own and take input.
#include <QObject>

#include <functional>

class QDialog;
class QTimer;

class DelayedShow : public QObject {
public:
    // onDelay: what the end of the delay does (a dialog with state of its own
    // to update); by default Reveal().
    DelayedShow(QDialog& dialog, int delayMs, std::function<void()> onDelay = {});
    // Runs the dialog modally until it is done (QDialog::done) and gives its
    // result; it appears, where the toolkit places it, once the delay has passed.
    int Exec();
    // While a question of the job is on the screen the dialog stays away (it
    // would cover the question); once the last is answered its delay starts again.
    void Hold(bool held);
    // The dialog comes on the screen (at the end of the delay).
    void Reveal();
    bool Revealed() const { return revealed_; }

private:
    QDialog& dialog_;
    QTimer* timer_;
    std::function<void()> onDelay_;
    int delayMs_;
    int holds_ = 0;
    bool revealed_ = false;
};
