# vorlo_build_as_one(TARGET): compiles a library's sources in a few larger
# units (a unity build), so Qt's headers are parsed a few times per library
# instead of once per file. The units hold up to eight files each, so the two
# cores of a small machine still have several to share. A name in an
# anonymous namespace must therefore not stand in two files of one library.
function(vorlo_build_as_one target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
endfunction()
