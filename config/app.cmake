# Build-time application settings. Remote addresses can be overridden at run time by the
# environment variables named beside them (mirrors and tests); plain http only for loopback.
set(QUOREL_PRODUCT_NAME "Quorel")
set(QUOREL_APP_ID "com.quorel.app")
set(QUOREL_DESCRIPTION "Quorel - local LLM chat")

# The model hub (QUOREL_MODEL_HUB_URL).
set(QUOREL_MODEL_HUB_URL "https://huggingface.co")
# Web-font hosts allowed by the page policy (the page loads no font today).
set(QUOREL_FONT_STYLE_HOST "https://fonts.googleapis.com")
set(QUOREL_FONT_FILE_HOST "https://fonts.gstatic.com")

# Product web site with /version.json and the landing page (QUOREL_UPDATE_SITE_URL).
set(QUOREL_UPDATE_SITE_URL "https://quorel.app")
# HTML web search (QUOREL_WEB_SEARCH_URL, QUOREL_WEB_SEARCH_SITE_URL).
set(QUOREL_WEB_SEARCH_URL "https://html.duckduckgo.com")
set(QUOREL_WEB_SEARCH_SITE_URL "https://duckduckgo.com")

# Inference server release (QUOREL_RUNTIME_RELEASE_URL, QUOREL_RUNTIME_RELEASE_SHA256).
set(QUOREL_RUNTIME_RELEASE_TAG "b11538")
set(QUOREL_RUNTIME_RELEASE_BASE_URL "https://github.com/ggml-org/llama.cpp/releases/download")
if(APPLE)
  set(QUOREL_RUNTIME_ARCHIVE "llama-b11538-bin-macos-arm64.tar.gz")
  set(QUOREL_RUNTIME_SHA256 "291c46b9288975ec54771d4056911d9cb773b954afb6c5eba35dc9fa359d45f4")
  set(QUOREL_RUNTIME_TAG_TEXT "b11538:macos-arm64")
  set(QUOREL_RUNTIME_LIB_SUFFIX ".dylib")
else()
  set(QUOREL_RUNTIME_ARCHIVE "llama-b11538-bin-ubuntu-x64.tar.gz")
  set(QUOREL_RUNTIME_SHA256 "75c2d8da0ed790d7ebd0eeb3740a72eef8bce4a35745cf0306f1a9b72ff8f4d0")
  set(QUOREL_RUNTIME_TAG_TEXT "b11538:ubuntu-x64")
  set(QUOREL_RUNTIME_LIB_SUFFIX ".so")
endif()
