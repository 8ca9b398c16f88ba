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

install(TARGETS vireo-ai RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${desktop_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${metainfo_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${identity_packageName})
set(CPACK_PACKAGE_VERSION ${identity_version})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${identity_description}")
set(CPACK_PACKAGE_VENDOR "${identity_productName}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${identity_productName} <support@vireo-ai.example.com>")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VIREO_HOMEPAGE_URL})
# Dependencies are the shared libraries the binary actually links, as dpkg-shlibdeps finds them;
# xdg-utils opens web addresses in the user's browser.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils")
# A Secret Service for the key, a sound server for interview practice, and a Chinese font: the
# interface is in Chinese, and a system without one shows empty boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "gnome-keyring | kwalletmanager, pulseaudio | pipewire-pulse, fonts-noto-cjk | fonts-wqy-microhei")
set(CPACK_STRIP_FILES ON)
include(CPack)
