# The libraries the host and the components use; every library comes from Debian's packages (scripts/setup.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(CURL REQUIRED)
find_package(glm REQUIRED)
find_package(fmt REQUIRED)
find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
# stb_image reads the browser's screenshots in the live-view test.
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
# ALSA and JACK (PortAudio's back ends) only to silence their noise on the error stream.
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(JACK REQUIRED IMPORTED_TARGET jack)
# Rendering: images and fonts (stb: compiled libstb, define no *_IMPLEMENTATION) and glTF meshes.
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
find_package(TinyGLTF CONFIG REQUIRED)
# Debian's BulletConfig.cmake has broken relative paths; pkg-config works.
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
# Libraries only some targets use are found beside them: CLI11 in apps/, GoogleTest in
# tests/, Google Benchmark and TurboJPEG in bench/.
