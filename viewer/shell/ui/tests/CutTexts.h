#pragma once
// What a language test reports of a window: each text that does not fit its
// control (a caption a button picture draws itself included, and one drawn
// twice), each caption laid on a control that runs past it, and each control
// that lies outside its window.
#include <string>
#include <vector>

class QWidget;

std::vector<std::string> CutTexts(QWidget* window);
