#include "viewer/shell/ui/DelayedShow.h"

#include <QDialog>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

DelayedShow::DelayedShow(QDialog& dialog, int delayMs, std::function<void()> onDelay)
    : QObject(&dialog), dialog_(dialog), onDelay_(std::move(onDelay)), delayMs_(delayMs)
{
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] {
        if (holds_ > 0)
            return;
        if (onDelay_)
            onDelay_();
        else
            Reveal();
    });
}

int DelayedShow::Exec()
{
    // Shown but not on the screen: the toolkit holds input to the other windows
    // off as for any modal window it shows.
    dialog_.setAttribute(Qt::WA_DontShowOnScreen, !revealed_);
    dialog_.setWindowModality(Qt::ApplicationModal);
    dialog_.setResult(0);
    QEventLoop loop;
    const QMetaObject::Connection ended = connect(&dialog_, &QDialog::finished, &loop, &QEventLoop::quit);
    dialog_.show();
    if (!revealed_ && holds_ == 0)
        timer_->start(delayMs_);
    if (dialog_.isVisible())
        loop.exec(QEventLoop::DialogExec);
    disconnect(ended);
    timer_->stop();
    return dialog_.result();
}

void DelayedShow::Hold(bool held)
{
    holds_ = std::max(0, holds_ + (held ? 1 : -1));
    if (holds_ > 0)
        timer_->stop();
    else if (!revealed_ && dialog_.isVisible())
        timer_->start(delayMs_);
}

void DelayedShow::Reveal()
{
    timer_->stop();
    if (revealed_)
        return;
    revealed_ = true;
    if (!dialog_.isVisible() || !dialog_.testAttribute(Qt::WA_DontShowOnScreen))
        return;
    // Out of the toolkit's list of shown windows and back, now on the screen.
    dialog_.hide();
    dialog_.setAttribute(Qt::WA_DontShowOnScreen, false);
    dialog_.show();
}
