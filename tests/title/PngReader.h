// Reference pictures for the bitmap tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct PngPixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, rows top to bottom
};

// Nothing when the file cannot be read as a PNG.
std::optional<PngPixels> ReadPng(const std::string& path);
