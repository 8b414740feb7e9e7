# Plindor.dll, the COM in-process server (included by ../CMakeLists.txt on Windows builds).

set(kes_gen ${CMAKE_CURRENT_BINARY_DIR}/gen)
set(kes_gen_win ${kes_gen}/reportcontainer/win)
set(kes_idl ${CMAKE_CURRENT_SOURCE_DIR}/win/plindor.idl)
set(KES_PLINDOR_TLB ${kes_gen_win}/plindor.tlb)
set(kes_widl ${KES_WIDL} ${KES_WIDL_TARGET} -I ${KES_WIDL_IDL_DIR} -L ${KES_WIDL_TLB_DIR})
file(MAKE_DIRECTORY ${kes_gen_win})
add_custom_command(
  OUTPUT ${kes_gen_win}/plindor_h.h ${kes_gen_win}/plindor_i.c ${KES_PLINDOR_TLB}
  COMMAND ${kes_widl} -h -o ${kes_gen_win}/plindor_h.h ${kes_idl}
  COMMAND ${kes_widl} -u -o ${kes_gen_win}/plindor_i.c ${kes_idl}
  COMMAND ${kes_widl} -t -o ${KES_PLINDOR_TLB} ${kes_idl}
  DEPENDS ${kes_idl}
  COMMENT "Compiling the Plindor type library"
  VERBATIM)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/win/plindor.rc.in ${kes_gen_win}/plindor.rc @ONLY)
set_source_files_properties(${kes_gen_win}/plindor.rc PROPERTIES OBJECT_DEPENDS ${KES_PLINDOR_TLB})

add_library(plindor SHARED
  ${KES_RC_CORE_SOURCES}
  win/class_factory.cpp
  win/container_object.cpp
  win/dispatch_args.cpp
  win/exports.cpp
  win/module.cpp
  win/registration.cpp
  win/win_host.cpp
  win/plindor.def
  ${kes_gen_win}/plindor_i.c
  ${kes_gen_win}/plindor_h.h
  ${kes_gen_win}/plindor.rc)
set_target_properties(plindor PROPERTIES PREFIX "" OUTPUT_NAME Plindor)
target_include_directories(plindor PUBLIC ${PROJECT_SOURCE_DIR}/src ${kes_gen})
target_compile_definitions(plindor PRIVATE UNICODE _UNICODE _WIN32_WINNT=0x0601)
target_link_libraries(plindor PRIVATE ole32 oleaut32 uuid winspool advapi32 user32)
add_dependencies(plindor crpe32 crwrap32)

# Everything a client loads sits in bin/, with only system DLLs left to import.
foreach(kes_dll plindor crstandin crpe32 crwrap32)
  target_link_options(${kes_dll} PRIVATE -static-libgcc -static-libstdc++ -Wl,--enable-stdcall-fixup)
endforeach()

# The generated identifiers and header, for the wine test client.
add_library(plindor_guids OBJECT ${kes_gen_win}/plindor_i.c ${kes_gen_win}/plindor_h.h)
target_include_directories(plindor_guids PUBLIC ${PROJECT_SOURCE_DIR}/src ${kes_gen})
