#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace vireo {

// libjpeg reports fatal errors through a callback that must not return; it jumps back to the
// caller's setjmp with the message instead. Only trivially destructible locals may live across
// the jump.
struct JpegErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Installs the jump and a silence for warnings on `errors`; the result goes into the `err` field
// of the compress or decompress struct.
jpeg_error_mgr* jpeg_errors_that_jump(JpegErrors& errors);

}  // namespace vireo
