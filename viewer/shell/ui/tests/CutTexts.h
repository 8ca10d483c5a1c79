#pragma once
// What a language test reports of a window: each text that does not fit its
// control, and each control that lies outside its window.
#include <string>
#include <vector>

class QWidget;

std::vector<std::string> CutTexts(QWidget* window);
