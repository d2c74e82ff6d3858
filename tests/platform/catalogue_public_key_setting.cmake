# The configure's check of CORVANA_CATALOGUE_PUBLIC_KEY, run on a table of values:
#   cmake -DCHECK=cmake/CataloguePublicKey.cmake -P this file
set(key "RWS5Ymw/GLTMmg2ySppEzfLhSgfJLUCDAM5beqqPDKsE2NG3ABYtZydd")
set(other "RWTWCLeGBsULtfqTqP0QBU+AEtC2a0mJzkqR1Rw0Pn3ZsF6ILvX1Hcn3")
string(REPEAT "a" 64 old_hex)
# Each case: the expected verdict, "|", the value (";" escaped so that it stays in the value).
set(cases
  "accepted|"
  "accepted|${key}"
  "accepted|${key}\;${other}"
  "refused|${old_hex}"
  "refused|${key}x"
  "refused|RX${other}"
  "refused|${key}\;"
  "refused|${key}\; ${other}"
  "refused|${key}\;${other}\;${key}")
foreach(case IN LISTS cases)
  string(FIND "${case}" "|" bar)
  string(SUBSTRING "${case}" 0 ${bar} expected)
  math(EXPR start "${bar} + 1")
  string(SUBSTRING "${case}" ${start} -1 value)
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DVALUE=${value}" -P "${CHECK}"
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
  if(result EQUAL 0)
    set(verdict accepted)
  else()
    set(verdict refused)
    if(NOT error MATCHES "CORVANA_CATALOGUE_PUBLIC_KEY must be empty, a minisign public key")
      message(FATAL_ERROR "\"${value}\": refused without the message: ${error}")
    endif()
  endif()
  if(NOT verdict STREQUAL expected)
    message(FATAL_ERROR "\"${value}\": ${verdict}, not ${expected}")
  endif()
endforeach()
