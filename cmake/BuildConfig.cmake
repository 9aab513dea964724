# Everything the program is configured with is fixed at build time.
# Production values are the defaults; the test and demo presets override them.
set(VELMORA_IDENTIFIER "live.velmora.desktop" CACHE STRING "Application identifier (a .dev suffix selects the development variant)")
set(VELMORA_PROD_ORIGIN "https://app.velmora.live" CACHE STRING "Production dashboard origin")
set(VELMORA_DEV_ORIGIN "https://dev.velmora.live" CACHE STRING "Development dashboard origin")
set(VELMORA_PRODUCT_DOMAIN "velmora.live" CACHE STRING "Product domain")
set(VELMORA_AUTH_DEV_DOMAIN "accounts.dev" CACHE STRING "Authentication service development domain")
set(VELMORA_UPDATE_ENDPOINT "https://downloads.velmora.live/desktop/latest.json" CACHE STRING "Update manifest endpoint")
set(VELMORA_UPDATER_PUBKEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMzI1QkMzQ0MxMUE0MkZEOQpSV1RaTDZRUnpNTmJNaTkzOUZzVExRZ0EvcFhMdzlBN0dZTFVpNElYZndwZ2NuOTdET2g1YTZHMgo=" CACHE STRING "Base64 text of the minisign public key file that verifies update packages")
set(VELMORA_VERSION "${PROJECT_VERSION}" CACHE STRING "Application version")

# Test builds verify update packages against a throwaway key pair made for their build directory at configure
# time, so that the tests can sign packages with it (tests/e2e/test_update.py). Only the public half is compiled
# in; the secret half stays in the build directory and is never committed.
option(VELMORA_UPDATER_TEST_KEY "Verify update packages against a throwaway key made in the build directory (tests only)" OFF)
if(VELMORA_UPDATER_TEST_KEY)
  set(VELMORA_UPDATER_TEST_KEY_DIR ${CMAKE_BINARY_DIR}/updater-test-key)
  if(NOT EXISTS ${VELMORA_UPDATER_TEST_KEY_DIR}/velmora.pub OR NOT EXISTS ${VELMORA_UPDATER_TEST_KEY_DIR}/velmora.key)
    find_program(MINISIGN_TOOL minisign REQUIRED)
    file(MAKE_DIRECTORY ${VELMORA_UPDATER_TEST_KEY_DIR})
    file(REMOVE ${VELMORA_UPDATER_TEST_KEY_DIR}/velmora.pub ${VELMORA_UPDATER_TEST_KEY_DIR}/velmora.key)
    execute_process(COMMAND ${MINISIGN_TOOL} -G -W -p velmora.pub -s velmora.key
                    WORKING_DIRECTORY ${VELMORA_UPDATER_TEST_KEY_DIR} INPUT_FILE /dev/null
                    RESULT_VARIABLE key_result OUTPUT_QUIET ERROR_VARIABLE key_error)
    if(NOT key_result EQUAL 0)
      message(FATAL_ERROR "minisign could not make the updater test key: ${key_error}")
    endif()
  endif()
  execute_process(COMMAND base64 -w0 ${VELMORA_UPDATER_TEST_KEY_DIR}/velmora.pub
                  OUTPUT_VARIABLE test_pubkey RESULT_VARIABLE key_result)
  if(NOT key_result EQUAL 0)
    message(FATAL_ERROR "cannot read the updater test key ${VELMORA_UPDATER_TEST_KEY_DIR}/velmora.pub")
  endif()
  # Shadows the cached production key in this build directory only.
  set(VELMORA_UPDATER_PUBKEY "${test_pubkey}")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_config.h.in ${CMAKE_BINARY_DIR}/generated/build_config.h @ONLY)
