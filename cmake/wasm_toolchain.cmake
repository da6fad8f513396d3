# The web target: Debian's emscripten, with the quirks of its packaging taken care of here so that a
# plain `cmake --build` works.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
# emcc's JavaScript optimiser needs acorn, which Debian installs where node does not look by default.
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
# Node 20's fetch refuses the file path emcc's loader hands it; without it the loader reads the file.
find_program(NAVAL_NODE NAMES node nodejs REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${NAVAL_NODE} --no-experimental-fetch)
