find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenCV 4 REQUIRED COMPONENTS core imgproc)
find_package(Freetype REQUIRED)
find_package(PNG REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(CLI11 REQUIRED)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(QRCODEGEN REQUIRED IMPORTED_TARGET qrcodegencpp)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)

# MuPDF's pkg-config file is incomplete (no harfbuzz and friends): spell the static link line out.
pkg_check_modules(MUPDF REQUIRED mupdf)
add_library(mupdf_all INTERFACE)
target_include_directories(mupdf_all INTERFACE ${MUPDF_INCLUDE_DIRS})
target_link_libraries(mupdf_all INTERFACE mupdf mupdf-third mujs gumbo openjp2 jbig2dec jpeg z
                      freetype harfbuzz m Threads::Threads)

if(VEMIDRAK_TESTS)
  find_package(GTest REQUIRED)
endif()
if(VEMIDRAK_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Tcl/Tk 8.6 (FindTCL also finds Tk).
find_package(TCL REQUIRED)
if(NOT TARGET tcltk)
  add_library(tcltk INTERFACE)
  target_include_directories(tcltk INTERFACE ${TCL_INCLUDE_PATH} ${TK_INCLUDE_PATH})
  target_link_libraries(tcltk INTERFACE ${TK_LIBRARY} ${TCL_LIBRARY})
endif()
