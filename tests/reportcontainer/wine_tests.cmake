# Windows build: the test client, and CTest steps that run it under wine in a prefix of the
# build tree (included by CMakeLists.txt).

add_executable(wine_client
  wine_client.cpp wine_driver.cpp scenario_runner.cpp scenario_table.cpp)
target_link_libraries(wine_client PRIVATE plindor_guids crstandin ole32 oleaut32 uuid version)
target_compile_definitions(wine_client PRIVATE UNICODE _UNICODE _WIN32_WINNT=0x0601)
target_link_options(wine_client PRIVATE -municode -static-libgcc -static-libstdc++)
add_dependencies(wine_client plindor crpe32 crwrap32)

find_program(KES_BASH bash REQUIRED)
set(kes_wine_prefix ${CMAKE_BINARY_DIR}/wineprefix)
set(kes_wine_step ${KES_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/wine_test.sh)
set(kes_wine_args ${CMAKE_BINARY_DIR}/bin ${kes_wine_prefix} ${KES_WINE_ARCH})

add_test(NAME wine_prefix COMMAND ${kes_wine_step} prefix ${kes_wine_args})
add_test(NAME wine_register COMMAND ${kes_wine_step} register ${kes_wine_args})
add_test(NAME wine_scenarios COMMAND ${kes_wine_step} client ${kes_wine_args} scenarios)
add_test(NAME wine_typelib COMMAND ${kes_wine_step} client ${kes_wine_args} typelib)
add_test(NAME wine_faults COMMAND ${kes_wine_step} client ${kes_wine_args} faults)
add_test(NAME wine_script COMMAND ${kes_wine_step} script ${kes_wine_args}
  ${CMAKE_CURRENT_SOURCE_DIR}/wine_script.vbs)
add_test(NAME wine_engine_missing COMMAND ${kes_wine_step} lonely ${kes_wine_args} missing)
add_test(NAME wine_engine_entry_missing COMMAND ${kes_wine_step} lonely ${kes_wine_args} noentry)
add_test(NAME wine_version COMMAND ${kes_wine_step} client ${kes_wine_args} version
  ${CMAKE_BINARY_DIR}/bin/Plindor.dll)
add_test(NAME wine_message_owner COMMAND ${kes_wine_step} windowed ${kes_wine_args} owner)
add_test(NAME wine_apartments COMMAND ${kes_wine_step} client ${kes_wine_args} apartments)
add_test(NAME wine_unregister COMMAND ${kes_wine_step} unregister ${kes_wine_args})
add_test(NAME wine_unregistered COMMAND ${kes_wine_step} client ${kes_wine_args} unregistered)
add_test(NAME wine_unregister_again COMMAND ${kes_wine_step} unregister ${kes_wine_args})
set(kes_wine_tests wine_prefix wine_register wine_scenarios wine_typelib wine_faults wine_script
  wine_message_owner wine_apartments wine_engine_missing wine_engine_entry_missing wine_version wine_unregister
  wine_unregistered wine_unregister_again)
# In the 64-bit prefix, the 32-bit server (of the mingw32 build beside this one) is registered
# next to the 64-bit one.
if(KES_WINE_ARCH STREQUAL "win64")
  set(KES_WINE_PEER_BIN ${CMAKE_BINARY_DIR}/../mingw32/bin CACHE PATH
    "bin/ of the 32-bit build whose server is registered beside this one")
  add_test(NAME wine_both_bitnesses COMMAND ${kes_wine_step} sidebyside ${kes_wine_args}
    ${KES_WINE_PEER_BIN} ${CMAKE_CURRENT_SOURCE_DIR}/wine_script.vbs)
  set_tests_properties(wine_both_bitnesses PROPERTIES SKIP_RETURN_CODE 77
    DEPENDS wine_unregister_again FIXTURES_REQUIRED wine_prefix)
  list(APPEND kes_wine_tests wine_both_bitnesses)
endif()

set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix)
set_tests_properties(wine_register PROPERTIES FIXTURES_SETUP wine_registered
  FIXTURES_REQUIRED wine_prefix)
set_tests_properties(wine_scenarios wine_typelib wine_faults wine_script wine_apartments
  PROPERTIES FIXTURES_REQUIRED "wine_prefix;wine_registered")
set_tests_properties(wine_version wine_engine_missing wine_engine_entry_missing PROPERTIES
  FIXTURES_REQUIRED wine_prefix)
set_tests_properties(wine_unregister PROPERTIES FIXTURES_CLEANUP wine_registered
  FIXTURES_REQUIRED wine_prefix)
set_tests_properties(wine_unregistered PROPERTIES DEPENDS wine_unregister
  FIXTURES_REQUIRED wine_prefix)
set_tests_properties(wine_unregister_again PROPERTIES DEPENDS wine_unregistered
  FIXTURES_REQUIRED wine_prefix)
# Last: it restarts the prefix's processes with a display driver and back.
set_tests_properties(wine_message_owner PROPERTIES
  DEPENDS "wine_unregister_again;wine_both_bitnesses" FIXTURES_REQUIRED wine_prefix)
set_tests_properties(${kes_wine_tests} PROPERTIES RESOURCE_LOCK wine_prefix TIMEOUT 300
  LABELS wine)
