# Read by CTest after the discovered test cases are known.
set_tests_properties(ServerAudioTest.TheQueueStaysWithinItsTargetWhichGrowsOnlyAfterRunningDry
                     KeyToSoundTest.TheSongStartsWithinOneDevicePeriodAndTenMilliseconds
                     PROPERTIES RUN_SERIAL TRUE)
