# lumora_thrift_reference(): the target `thrift_reference`, Apache Thrift's
# own generated C++ for the protocol schema in namespace thrift_ref, the
# independent peer of the tests' cross-check and of the codec benchmark.
# Defined once, in the first folder that asks for it.
function(lumora_thrift_reference)
  if(TARGET thrift_reference)
    return()
  endif()
  set(ref_dir ${CMAKE_CURRENT_BINARY_DIR}/thrift_ref)
  set(ref_sources
    ${ref_dir}/common_types.cpp ${ref_dir}/login_server_types.cpp ${ref_dir}/room_server_types.cpp)
  set(ref_headers
    ${ref_dir}/common_types.h ${ref_dir}/login_server_types.h ${ref_dir}/room_server_types.h)
  add_custom_command(
    OUTPUT ${ref_sources} ${ref_headers}
    COMMAND ${LUMORA_PYTHON} ${LUMORA_PROTOCOL_GENERATOR} reference
            --thrift ${THRIFT_COMPILER} --schema ${PROJECT_SOURCE_DIR}/protocol/schema
            --out ${ref_dir} --ref-namespace thrift_ref
    DEPENDS ${LUMORA_PROTOCOL_GENERATOR} ${LUMORA_PROTOCOL_SCHEMA}
    COMMENT "Generating Apache Thrift's reference code for the protocol schema"
    VERBATIM)
  add_library(thrift_reference STATIC ${ref_sources} ${ref_headers})
  target_include_directories(thrift_reference PUBLIC ${ref_dir})
  target_link_libraries(thrift_reference PUBLIC PkgConfig::THRIFT)
  # thrift-compiler's output is not ours to keep warning-free.
  target_compile_options(thrift_reference PRIVATE -w)
endfunction()
