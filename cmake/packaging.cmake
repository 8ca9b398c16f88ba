# Desktop integration and the Debian package: the binary, a desktop entry, the icon at the sizes of
# the hicolor theme (scaled at build time from the one logo) and AppStream metainfo.
include(GNUInstallDirs)

set(VIREO_HOMEPAGE_URL "https://vireo-ai.example.com" CACHE STRING "The product's web site, named in the metainfo")
set(packaging_dir ${CMAKE_BINARY_DIR}/packaging)
set(desktop_file ${packaging_dir}/${identity_bundleId}.desktop)
set(metainfo_file ${packaging_dir}/${identity_bundleId}.metainfo.xml)
configure_file(packaging/vireo-ai.desktop.in ${desktop_file} @ONLY)
configure_file(packaging/metainfo.xml.in ${metainfo_file} @ONLY)

add_executable(scale_icon packaging/scale_icon.cpp)
pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
target_link_libraries(scale_icon PRIVATE PkgConfig::GDK_PIXBUF)

set(logo ${CMAKE_SOURCE_DIR}/ui/public/assets/vireo-logo.png)
set(icon_files)
foreach(size 32 48 64 128 256)
  set(icon ${packaging_dir}/icons/${size}/${identity_bundleId}.png)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_dir}/icons/${size}
    COMMAND scale_icon ${logo} ${size} ${icon}
    DEPENDS scale_icon ${logo}
    COMMENT "Scaling the icon to ${size} px" VERBATIM)
  list(APPEND icon_files ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(vireo_icons ALL DEPENDS ${icon_files})

# What Debian asks of every package's documentation, made from sources in the repository: the
# copyright file (from the UI's lockfile, so that it names exactly the npm packages of this build),
# the changelog (from CHANGELOG.md) and the manual page (from its scdoc source).
find_program(NODE_EXECUTABLE node REQUIRED)
find_program(SCDOC_EXECUTABLE scdoc REQUIRED)
set(package_maintainer "${identity_productName} <support@vireo-ai.example.com>")
set(copyright_file ${packaging_dir}/doc/copyright)
set(changelog_file ${packaging_dir}/doc/changelog.gz)
set(manpage_file ${packaging_dir}/man/${identity_packageName}.1.gz)
file(GLOB licence_texts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/licenses/*)
add_custom_command(OUTPUT ${copyright_file}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_dir}/doc
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/packaging/copyright.mjs --ui ${CMAKE_SOURCE_DIR}/ui
          --out ${copyright_file} --name ${identity_productName} --contact ${package_maintainer}
          --source ${VIREO_HOMEPAGE_URL}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/copyright.mjs ${CMAKE_SOURCE_DIR}/ui/package-lock.json ${licence_texts}
  COMMENT "Writing the copyright file from the UI's lockfile" VERBATIM)
# gzip -9n: the maximum compression and no time stamp that Debian's checker expects.
add_custom_command(OUTPUT ${changelog_file}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_dir}/doc
  COMMAND sh -c "\"$0\" \"$1\" debian \"$2\" \"$3\" \"$4\" \"$5\" >\"$6.txt\" && gzip -9n <\"$6.txt\" >\"$6\""
          ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/packaging/changelog.mjs ${CMAKE_SOURCE_DIR}/CHANGELOG.md
          ${identity_packageName} ${identity_version} ${package_maintainer} ${changelog_file}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog.mjs ${CMAKE_SOURCE_DIR}/CHANGELOG.md
  COMMENT "Writing the Debian changelog from CHANGELOG.md" VERBATIM)
add_custom_command(OUTPUT ${manpage_file}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_dir}/man
  COMMAND sh -c "\"$0\" <\"$1\" >\"$2.txt\" && gzip -9n <\"$2.txt\" >\"$2\""
          ${SCDOC_EXECUTABLE} ${CMAKE_SOURCE_DIR}/packaging/${identity_packageName}.1.scd ${manpage_file}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/${identity_packageName}.1.scd
  COMMENT "Writing the manual page" VERBATIM)
add_custom_target(vireo_package_docs ALL DEPENDS ${copyright_file} ${changelog_file} ${manpage_file})

install(TARGETS vireo-ai RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A private module, found relative to the program: not a library other packages may link. One
# folder deeper than /usr/lib/vireo-ai/, where CPack would have the package call ldconfig, which
# has nothing to do for it.
install(TARGETS vireo-ocr LIBRARY DESTINATION lib/${identity_packageName}/modules
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${copyright_file} ${changelog_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${identity_packageName})
install(FILES ${manpage_file} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${desktop_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${metainfo_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${identity_packageName})
set(CPACK_PACKAGE_VERSION ${identity_version})
# Debian's synopsis is a noun phrase without an article; the extended description says what the
# program does and carries the Chinese name.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "practice assistant for job interviews and written exams")
# CPack keeps the line breaks; Debian wants lines shorter than 80 columns.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "${identity_productName} (${identity_productName} 练习助手) helps you practise job interviews and written\n"
    "exams with your own OpenAI-compatible AI service. A small window that stays\n"
    "above the others answers a screenshot of an exam question, or suggests\n"
    "answers to the interview questions the computer plays, using your résumé and\n"
    "notes. The API key is kept in the desktop's Secret Service and everything\n"
    "else stays on this computer.")
set(CPACK_PACKAGE_VENDOR "${identity_productName}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${package_maintainer}")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VIREO_HOMEPAGE_URL})
# Dependencies are the shared libraries the binary actually links, as dpkg-shlibdeps finds them,
# and the ones it opens on first use, which dpkg-shlibdeps cannot see (libcurl 7.85 brought the
# protocol lists the client sets); xdg-utils opens web addresses in the user's browser. The text
# recognition module links libtesseract5, which dpkg-shlibdeps finds; its language data are the
# two packages named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libcurl4 (>= 7.85.0), libssl3, libpulse0, xdg-utils, tesseract-ocr-chi-sim, tesseract-ocr-eng")
# A Secret Service for the key, a sound server for interview practice, and a Chinese font: the
# interface is in Chinese, and a system without one shows empty boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "gnome-keyring | kwalletmanager, pulseaudio | pipewire-pulse, fonts-noto-cjk | fonts-wqy-microhei")
set(CPACK_STRIP_FILES ON)
include(CPack)
