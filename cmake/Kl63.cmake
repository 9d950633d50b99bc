# kl63_add_library(NAME DIR [DEPS ...]): one static library from every .cpp in DIR.
function(kl63_add_library name dir)
  file(GLOB _srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(NOT _srcs)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src" "${CMAKE_BINARY_DIR}/generated")
    target_link_libraries(${name} INTERFACE ${ARGN})
    return()
  endif()
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${CMAKE_BINARY_DIR}/generated")
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

# kl63_add_tests(SUBSYSTEM LIBS...): one test executable per tests/SUBSYSTEM/*_test.cpp,
# so that one unit's tests build and fail on their own.
function(kl63_add_tests subsys)
  file(GLOB _tests CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${subsys}/*_test.cpp")
  foreach(_t IN LISTS _tests)
    get_filename_component(_n "${_t}" NAME_WE)
    set(_target "test_${subsys}_${_n}")
    add_executable(${_target} "${_t}")
    set_target_properties(${_target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
    target_include_directories(${_target} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
    target_link_libraries(${_target} PRIVATE ${ARGN} kl63_testutil GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(${_target} PRIVATE
      KL63_TEST_APP_DIR="${KL63_APP_DIR}"
      KL63_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    # Tests run the program folder's tools, so those must be built first.
    if(TARGET kl63_app_files)
      add_dependencies(${_target} kl63_app_files)
    endif()
    gtest_discover_tests(${_target} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KL63_REGISTRY_ROOT=${CMAKE_BINARY_DIR}/test-registry;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-config")
  endforeach()
endfunction()
