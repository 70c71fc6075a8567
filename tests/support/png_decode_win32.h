#pragma once

// Decodes a PNG with WIC for tests that check written screenshots. COM must
// be initialised on the thread.

#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

#include <gtest/gtest.h>

#include <wrl/client.h>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace quorvel::test_support {

/// The image as R, G, B, A words (red in bits 0-7); empty when it cannot be read.
inline std::vector<std::uint32_t> DecodePng(const std::filesystem::path& path, UINT& width, UINT& height) {
  using Microsoft::WRL::ComPtr;
  ComPtr<IWICImagingFactory> factory;
  EXPECT_EQ(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory)), S_OK);
  if (!factory) return {};
  ComPtr<IWICBitmapDecoder> decoder;
  EXPECT_EQ(
      factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand, &decoder),
      S_OK);
  if (!decoder) return {};
  ComPtr<IWICBitmapFrameDecode> frame;
  EXPECT_EQ(decoder->GetFrame(0, &frame), S_OK);
  if (!frame) return {};
  WICPixelFormatGUID format{};
  frame->GetPixelFormat(&format);
  EXPECT_TRUE(format == GUID_WICPixelFormat32bppBGRA) << "not 8-bit BGRA";
  frame->GetSize(&width, &height);
  std::vector<std::uint32_t> bgra(static_cast<std::size_t>(width) * height);
  EXPECT_EQ(frame->CopyPixels(nullptr, width * 4, width * height * 4, reinterpret_cast<BYTE*>(bgra.data())), S_OK);
  for (std::uint32_t& pixel : bgra) {
    pixel = (pixel & 0xFF00FF00u) | ((pixel & 0xFFu) << 16) | ((pixel >> 16) & 0xFFu);
  }
  return bgra;
}

}  // namespace quorvel::test_support
