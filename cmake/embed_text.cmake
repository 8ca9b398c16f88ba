# Compiles a text file into the program as a char array `NAME` (not NUL-terminated) with its size
# in `NAME_size`, both in namespace vireo. The file is read at configure time; editing it
# re-runs the configuration.
function(vireo_embed_text name input output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
  file(READ ${input} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  file(WRITE ${output}.tmp
    "// Generated from ${input}; edit that file instead.\n"
    "#include <cstddef>\n\nnamespace vireo {\n"
    "extern const char ${name}[] = {${bytes}};\n"
    "extern const std::size_t ${name}_size = ${size};\n"
    "}  // namespace vireo\n")
  file(COPY_FILE ${output}.tmp ${output} ONLY_IF_DIFFERENT)
  file(REMOVE ${output}.tmp)
endfunction()
