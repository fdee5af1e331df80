# ThreadSanitizer builds only, included once tests/ is read: the preload's hand-off for queued
# functors is seen by TSan, and a real race next to it is still reported. Same options as the suite.
add_executable(test_tsan_handoff "${CMAKE_CURRENT_LIST_DIR}/test_tsan_handoff.cpp")
target_link_libraries(test_tsan_handoff PRIVATE vestrel_build_settings Qt6::Core Qt6::Test)
get_directory_property(sanitizer_env DIRECTORY "${PROJECT_SOURCE_DIR}/tests" DEFINITION sanitizer_env)

add_test(NAME tsan_handoff COMMAND test_tsan_handoff queuedFunctorIsHandedOver)
add_test(NAME tsan_handoff_keeps_races COMMAND test_tsan_handoff writeAfterPostingIsStillARace)
set_tests_properties(tsan_handoff tsan_handoff_keeps_races PROPERTIES ENVIRONMENT "${sanitizer_env}" TIMEOUT 600)
set_tests_properties(tsan_handoff_keeps_races PROPERTIES
    PASS_REGULAR_EXPRESSION "WARNING: ThreadSanitizer: data race.*readLateValue")
