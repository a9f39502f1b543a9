#pragma once
#include <string>

#include "output/file_io.h"

// True when `clip` is an AVI file that the animation control plays: one video stream, silent,
// uncompressed or RLE8. False with a message that says what is not so.
bool CheckAnimationClip(const Bytes& clip, std::string& error);
