#pragma once
// The drawings behind the program's picture ids.
#include "viewer/art/ArtCatalog.h"

#include <QImage>

QImage DrawArt(const ArtSpec& spec, QSize size);

// The caption a button face draws beside its glyph (the wide size buttons),
// in the language bound now; empty for a face without one.
std::string ButtonFaceCaption(const ArtSpec& spec);
// How wide a face of this height must be to show its whole caption; 0 for a
// face without one.
int ButtonFaceWidth(const ArtSpec& spec, int height);
