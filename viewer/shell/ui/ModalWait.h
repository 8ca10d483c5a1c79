#pragma once
// Work that must not pull a window down from under a dialog: a job's progress,
// a question with a worker waiting on it, or the settings sheet with what the
// user has typed. It runs once no modal window of the program is up.
#include <functional>

class QObject;

// Runs `work` at once when no modal window is up, else as soon as the last one
// has closed (looked at every 100 ms). Nothing runs when `context` goes first.
void RunWhenNoModalWindow(QObject* context, std::function<void()> work);
