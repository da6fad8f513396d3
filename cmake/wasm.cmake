# The web target's libraries: Debian has no wasm builds of them, so SQLite is compiled here from the
# amalgamation scripts/setup unpacks into .deps/ (never committed), and nlohmann/json, header-only,
# comes from Debian's headers through a folder of its own (adding /usr/include would bring glibc's).
set(NAVAL_SQLITE_DIR ${PROJECT_SOURCE_DIR}/.deps/sqlite3
    CACHE PATH "SQLite amalgamation (sqlite3.c, sqlite3.h)")
if(NOT EXISTS ${NAVAL_SQLITE_DIR}/sqlite3.c)
  message(FATAL_ERROR "No SQLite amalgamation in ${NAVAL_SQLITE_DIR}: run scripts/setup")
endif()
enable_language(C)
add_library(naval_sqlite3 STATIC ${NAVAL_SQLITE_DIR}/sqlite3.c)
# Small rather than fast: the store writes a few rows per battle, and -O3 makes SQLite 470 KB larger
# (a quarter of the page's wasm) for no speed a player sees.
target_compile_options(naval_sqlite3 PRIVATE -w -Os)
target_include_directories(naval_sqlite3 SYSTEM PUBLIC ${NAVAL_SQLITE_DIR})
# One thread, no extensions to load.
target_compile_definitions(naval_sqlite3 PRIVATE SQLITE_THREADSAFE=0 SQLITE_OMIT_LOAD_EXTENSION
                                                 SQLITE_DEFAULT_MEMSTATUS=0)
add_library(PkgConfig::SQLITE3 ALIAS naval_sqlite3)

find_path(NAVAL_NLOHMANN_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT NAVAL_NLOHMANN_INCLUDE)
  message(FATAL_ERROR "No nlohmann/json.hpp: run scripts/setup (nlohmann-json3-dev)")
endif()
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/include)
file(CREATE_LINK ${NAVAL_NLOHMANN_INCLUDE}/nlohmann ${PROJECT_BINARY_DIR}/include/nlohmann SYMBOLIC)
add_library(naval_nlohmann INTERFACE)
target_include_directories(naval_nlohmann SYSTEM INTERFACE ${PROJECT_BINARY_DIR}/include)
add_library(nlohmann_json::nlohmann_json ALIAS naval_nlohmann)

# Load and open errors are exceptions; wasm's own exception handling keeps their cost off the paths that
# throw nothing (emscripten's JavaScript-based catching would wrap every call that may throw).
add_compile_options(-fwasm-exceptions)
add_link_options(-fwasm-exceptions)

# Link-time optimisation as the release build has it, in its full form: Debian's emscripten ships its
# system libraries prebuilt for full LTO only (CMake's IPO switch would ask for thin LTO).
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  add_compile_options(-flto)
  add_link_options(-flto)
endif()
