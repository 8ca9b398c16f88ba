# Builds the web UI with Vite and compiles its output into the executable as a GResource.
find_program(NPM_EXECUTABLE npm REQUIRED)
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)

set(VIREO_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(VIREO_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
set(VIREO_UI_RESOURCE_SOURCE ${CMAKE_BINARY_DIR}/generated/ui_resources.c)

file(GLOB_RECURSE vireo_ui_inputs CONFIGURE_DEPENDS
  ${VIREO_UI_DIR}/src/*
  ${VIREO_UI_DIR}/public/*
  ${VIREO_UI_DIR}/assets/*)
list(APPEND vireo_ui_inputs
  ${VIREO_UI_DIR}/index.html
  ${VIREO_UI_DIR}/package-lock.json
  ${VIREO_UI_DIR}/vite.config.ts
  ${CMAKE_SOURCE_DIR}/cmake/ui_gresource.cmake)

add_custom_command(
  OUTPUT ${VIREO_UI_RESOURCE_SOURCE}
  # The UI checks for updates at the same release site whose download page the backend opens.
  COMMAND ${CMAKE_COMMAND} -E env --unset=NODE_ENV VITE_RELEASE_SITE_BASE_URL=${VIREO_RELEASE_SITE_URL}
          ${NPM_EXECUTABLE} run --silent build -- --outDir ${VIREO_UI_DIST} --emptyOutDir --logLevel warn
  COMMAND ${CMAKE_COMMAND} -DDIST=${VIREO_UI_DIST} -DXML=${CMAKE_BINARY_DIR}/generated/ui.gresource.xml
          -DOUTPUT=${VIREO_UI_RESOURCE_SOURCE} -DCOMPILER=${GLIB_COMPILE_RESOURCES}
          -P ${CMAKE_SOURCE_DIR}/cmake/ui_gresource.cmake
  WORKING_DIRECTORY ${VIREO_UI_DIR}
  DEPENDS ${vireo_ui_inputs}
  COMMENT "Building the web UI and embedding it"
  VERBATIM)
add_custom_target(vireo_ui_resources DEPENDS ${VIREO_UI_RESOURCE_SOURCE})
set_source_files_properties(${VIREO_UI_RESOURCE_SOURCE} PROPERTIES LANGUAGE C GENERATED TRUE)
