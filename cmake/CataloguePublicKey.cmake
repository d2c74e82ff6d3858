# corvana_check_catalogue_public_key(VALUE): stops the configure unless VALUE is empty, one
# minisign public key line (56 base64 characters, "RW" first: "Ed" and the key id) or two such
# lines split by ";". Also run as a script by the tests: cmake -DVALUE=... -P this file.
function(corvana_check_catalogue_public_key value)
  set(b64 "[A-Za-z0-9+/]")
  set(key "RW")
  foreach(i RANGE 1 54)
    string(APPEND key "${b64}")
  endforeach()
  if(NOT value STREQUAL "" AND NOT value MATCHES "^${key}(;${key})?$")
    message(FATAL_ERROR
      "CORVANA_CATALOGUE_PUBLIC_KEY must be empty, a minisign public key (the 56-character "
      "base64 line of NAME.pub that corvana-catalogue keygen prints, starting \"RW\"), or two "
      "such keys split by \";\" with no blanks; it is \"${value}\"")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  corvana_check_catalogue_public_key("${VALUE}")
endif()
