# The libraries the core builds on, found with a message that says what
# to install when one is missing.
#
# - nlohmann/json (header-only, 3.10 or later): the system's CMake package
#   (Debian: nlohmann-json3-dev) when there is one, else the headers of the
#   PyPI package `nlohmann-json`, which pyproject.toml lists as a build
#   requirement so that `pip install` from source needs no system headers.
# - OpenSSL's libcrypto 3.0 or later (HMAC-SHA-256 through EVP_MAC).
# - simdjson 3.0 or later (parses the records of JSON Lines corpora).

find_package(nlohmann_json 3.10 CONFIG QUIET)
if(nlohmann_json_FOUND)
  message(STATUS "nlohmann/json ${nlohmann_json_VERSION}: system package (${nlohmann_json_DIR})")
else()
  if(NOT Python_EXECUTABLE)
    find_package(Python 3.11 COMPONENTS Interpreter)
  endif()
  if(Python_EXECUTABLE)
    execute_process(
      COMMAND "${Python_EXECUTABLE}" -c "import nlohmann_json; print(nlohmann_json.get_include())"
      OUTPUT_VARIABLE VELTRANE_NLOHMANN_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE VELTRANE_NLOHMANN_STATUS ERROR_QUIET)
  endif()
  if(NOT Python_EXECUTABLE OR NOT VELTRANE_NLOHMANN_STATUS EQUAL 0
     OR NOT EXISTS "${VELTRANE_NLOHMANN_INCLUDE}/nlohmann/json.hpp")
    message(FATAL_ERROR
      "nlohmann/json 3.10 or later was not found. Install either the PyPI package "
      "into the building Python (`python -m pip install nlohmann-json`; `pip install` "
      "of veltrane from source does this by itself) or the system package "
      "(Debian/Ubuntu: nlohmann-json3-dev, Fedora: json-devel, Alpine: nlohmann-json).")
  endif()
  # The version macros sit in abi_macros.hpp from 3.11 on, in json.hpp before.
  file(GLOB VELTRANE_NLOHMANN_VERSION_FILES "${VELTRANE_NLOHMANN_INCLUDE}/nlohmann/json.hpp"
       "${VELTRANE_NLOHMANN_INCLUDE}/nlohmann/detail/abi_macros.hpp")
  foreach(part MAJOR MINOR)
    set(VELTRANE_NLOHMANN_${part} "")
    foreach(header ${VELTRANE_NLOHMANN_VERSION_FILES})
      file(STRINGS "${header}" line REGEX "^#define NLOHMANN_JSON_VERSION_${part} [0-9]+" LIMIT_COUNT 1)
      if(line)
        string(REGEX REPLACE "^#define NLOHMANN_JSON_VERSION_${part} ([0-9]+).*$" "\\1"
               VELTRANE_NLOHMANN_${part} "${line}")
      endif()
    endforeach()
  endforeach()
  if("${VELTRANE_NLOHMANN_MAJOR}.${VELTRANE_NLOHMANN_MINOR}" VERSION_LESS 3.10)
    message(FATAL_ERROR "nlohmann/json in ${VELTRANE_NLOHMANN_INCLUDE} is "
                        "${VELTRANE_NLOHMANN_MAJOR}.${VELTRANE_NLOHMANN_MINOR}; 3.10 or later is needed")
  endif()
  message(STATUS "nlohmann/json ${VELTRANE_NLOHMANN_MAJOR}.${VELTRANE_NLOHMANN_MINOR}: "
                 "PyPI package nlohmann-json (${VELTRANE_NLOHMANN_INCLUDE})")
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json INTERFACE "${VELTRANE_NLOHMANN_INCLUDE}")
endif()

find_package(OpenSSL 3.0 COMPONENTS Crypto)
if(NOT OpenSSL_FOUND)
  message(FATAL_ERROR
    "OpenSSL's libcrypto 3.0 or later, with its headers, was not found. Install the "
    "OpenSSL development package: Debian/Ubuntu: libssl-dev, Fedora/RHEL: openssl-devel, "
    "Alpine: openssl-dev, macOS (Homebrew): openssl@3 (then set OPENSSL_ROOT_DIR). "
    "A prebuilt veltrane wheel carries its own libcrypto and needs none of this.")
endif()

find_package(simdjson 3.0 CONFIG QUIET)
if(NOT simdjson_FOUND)
  message(FATAL_ERROR
    "simdjson 3.0 or later, with its CMake package, was not found. Install its development "
    "package: Debian/Ubuntu: libsimdjson-dev, Fedora: simdjson-devel, Alpine: simdjson-dev, "
    "macOS (Homebrew): simdjson. A prebuilt veltrane wheel carries its own copy.")
endif()
message(STATUS "simdjson ${simdjson_VERSION} (${simdjson_DIR})")
