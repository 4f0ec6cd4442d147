# The seed generator, built with the tests; the seeds test checks the tree's corpus is what it
# writes. Regenerate: build/tests/bin/make_fuzz_seeds tests/fuzz/corpus
add_executable(make_fuzz_seeds MakeFuzzSeeds.cpp)
target_link_libraries(make_fuzz_seeds PRIVATE quarventa_unit_sim_core quarventa_panel
                                              quarventa_server_osc)
set_target_properties(make_fuzz_seeds PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
set(seeds ${CMAKE_CURRENT_BINARY_DIR}/seeds)
add_test(NAME FuzzSeeds.TheTreeHoldsWhatTheGeneratorWrites
    COMMAND sh -c "rm -rf \"$1\" && \"$0\" \"$1\" && diff -r \"$1\" \"$2\""
        $<TARGET_FILE:make_fuzz_seeds> ${seeds} ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
