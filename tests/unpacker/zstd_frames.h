// Test helpers that wrap bytes in zstd frames, with or without a declared
// content size, as different producers write them.
#pragma once

#include <zstd.h>

#include <string>
#include <string_view>

namespace dravik::unpacker::testing {

// A one-shot frame: its header declares the content size.
inline std::string frame_with_size(std::string_view content) {
  std::string out(ZSTD_compressBound(content.size()), '\0');
  std::size_t n = ZSTD_compress(out.data(), out.size(), content.data(), content.size(), 3);
  out.resize(n);
  return out;
}

// A streamed frame whose header does not declare the content size.
inline std::string frame_without_size(std::string_view content) {
  ZSTD_CCtx* ctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(ctx, ZSTD_c_contentSizeFlag, 0);
  std::string out;
  std::string chunk(ZSTD_CStreamOutSize(), '\0');
  ZSTD_inBuffer in{content.data(), content.size(), 0};
  std::size_t remaining = 0;
  do {
    ZSTD_outBuffer dst{chunk.data(), chunk.size(), 0};
    remaining = ZSTD_compressStream2(ctx, &dst, &in, ZSTD_e_end);
    out.append(chunk.data(), dst.pos);
  } while (remaining != 0);
  ZSTD_freeCCtx(ctx);
  return out;
}

}  // namespace dravik::unpacker::testing
