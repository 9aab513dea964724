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

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_config.h.in ${CMAKE_BINARY_DIR}/generated/build_config.h @ONLY)
