// JPEG pictures through the classic libjpeg interface.
//
// The library reports a broken file through error_exit, which must not
// return. Ours jumps back to decode_jpeg, so the program ends through
// fatal_error with the library's own text instead of the library's exit.
// Warnings of lost data take the same way (refuse_lost_data). Only trivially
// destructible objects live in the frames the jump crosses.
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <string>

#include "core/fatal_error.h"
#include "core/file_names.h"
#include "image/image.h"

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
// After jpeglib.h: the message codes of the library.
#include <jerror.h>

namespace {

struct jpeg_failure {
  jpeg_error_mgr mgr;  // first, so the library's pointer is also ours
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
};

[[noreturn]] void jump_on_error(j_common_ptr cinfo) {
  auto* failure = reinterpret_cast<jpeg_failure*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, failure->text);
  std::longjmp(failure->jump, 1);
}

// The library's warnings that mean lost picture data (a file cut short, a damaged stream). It
// would fill the gap with grey and go on; we refuse such a file like any other broken one.
// Warnings about harmless oddities (an unknown JFIF revision, colour transform or ICC marker)
// still pass.
void refuse_lost_data(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
      jump_on_error(cinfo);
    default:
      cinfo->err->num_warnings++;
  }
}

struct decoded {
  int32_t width;
  int32_t height;
  uint8_t* block;     // new[]; owned by the caller once decode_jpeg returns
  const char* error;  // a text of ours when the file is readable but unusable
};

// Decodes the open file into a new 32-bit block. Returns false after a
// library error (its message in failure.text) or with out.error set.
bool decode_jpeg(std::FILE* file, jpeg_failure& failure, decoded& out) {
  jpeg_decompress_struct cinfo;
  cinfo.err = jpeg_std_error(&failure.mgr);
  failure.mgr.error_exit = jump_on_error;
  failure.mgr.emit_message = refuse_lost_data;
  out.block = nullptr;
  out.error = nullptr;
  if (setjmp(failure.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);

  const int64_t w = cinfo.output_width;
  const int64_t h = cinfo.output_height;
  const int components = cinfo.output_components;
  if (components != 1 && components != 3) {
    out.error = "unsupported colour space (only RGB and greyscale pictures are read)";
  } else if (w <= 0 || h <= 0 || w * h > max_image_pixels) {
    out.error = "picture too large";
  }
  if (out.error) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }

  out.width = static_cast<int32_t>(w);
  out.height = static_cast<int32_t>(h);
  // Not cleared: every byte is written below, row by row as the data arrives, so a header that
  // promises a huge picture over a few bytes costs only the pages of the rows actually decoded.
  out.block = new uint8_t[w * h * 4];
  JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                              static_cast<JDIMENSION>(w * components), 1);
  uint8_t* dst = out.block;
  while (cinfo.output_scanline < cinfo.output_height) {
    jpeg_read_scanlines(&cinfo, row, 1);
    const uint8_t* sample = row[0];
    if (components == 3) {
      for (int64_t x = 0; x < w; ++x, dst += 4, sample += 3) {
        dst[0] = sample[2];
        dst[1] = sample[1];
        dst[2] = sample[0];
        dst[3] = 0;
      }
    } else {
      for (int64_t x = 0; x < w; ++x, dst += 4, ++sample) {
        dst[0] = dst[1] = dst[2] = sample[0];
        dst[3] = 0;
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

int image::load_jpg(const char* path, int /*mode*/) {
  std::FILE* file = open_file(path, "rb");
  if (!file) return -1;

  jpeg_failure failure;
  decoded out;
  const bool ok = decode_jpeg(file, failure, out);
  std::fclose(file);
  std::unique_ptr<uint8_t[]> block(out.block);
  if (!ok) {
    const char* why = out.error ? out.error : failure.text;
    fatal_error(nullptr, std::string("load_jpg: \"") + path + "\": " + why);
  }
  adopt(path, out.width, out.height, 2, std::move(block), nullptr);
  return 0;
}
