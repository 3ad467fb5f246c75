#include "dravik/unpacker/decompress.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <memory>

#include "dravik/unpacker/decode_occurrences.h"

namespace dravik::unpacker::detail {
namespace {

[[noreturn]] void fail(const char* library_text) {
  throw OccurrenceDecodeError(std::string("zstd decompression failed: ") + library_text);
}

struct DCtxDeleter {
  void operator()(ZSTD_DCtx* ctx) const { ZSTD_freeDCtx(ctx); }
};

}  // namespace

std::string decompress(std::string_view blob, std::size_t max_bytes) {
  // A context and a chunk per payload would cost more than most payloads'
  // decoding: each thread keeps one of each.
  thread_local const std::unique_ptr<ZSTD_DCtx, DCtxDeleter> ctx(ZSTD_createDCtx());
  thread_local std::string chunk(ZSTD_DStreamOutSize(), '\0');
  if (!ctx) fail(ZSTD_getErrorString(ZSTD_error_memory_allocation));
  // What a refused payload left in the context goes.
  ZSTD_DCtx_reset(ctx.get(), ZSTD_reset_session_only);

  // A frame that declares too large a size is refused before any work.
  unsigned long long declared = ZSTD_getFrameContentSize(blob.data(), blob.size());
  if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != ZSTD_CONTENTSIZE_ERROR &&
      declared > max_bytes) {
    fail(ZSTD_getErrorString(ZSTD_error_dstSize_tooSmall));
  }

  // Streaming keeps the cap for frames that do not declare their size: the
  // output never grows past max_bytes plus one chunk before it is refused.
  std::string out;
  ZSTD_inBuffer in{blob.data(), blob.size(), 0};
  std::size_t frame_rest = 1;  // zero exactly when the last frame is complete
  while (true) {
    ZSTD_outBuffer dst{chunk.data(), chunk.size(), 0};
    frame_rest = ZSTD_decompressStream(ctx.get(), &dst, &in);
    if (ZSTD_isError(frame_rest)) fail(ZSTD_getErrorName(frame_rest));
    if (out.size() + dst.pos > max_bytes) fail(ZSTD_getErrorString(ZSTD_error_dstSize_tooSmall));
    out.append(chunk.data(), dst.pos);
    // A chunk left unfilled with all input consumed means nothing is held back.
    if (in.pos == in.size && dst.pos < dst.size) break;
  }
  if (frame_rest != 0) fail(ZSTD_getErrorString(ZSTD_error_srcSize_wrong));
  return out;
}

}  // namespace dravik::unpacker::detail
