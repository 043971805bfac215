# Read by CTest after the discovered test cases are known.
set_tests_properties(ServerAudioTest.TheQueueStaysWithinOnePeriodAndFiveMillisecondsAndNeverRunsDry
                     KeyToSoundTest.TheSongStartsWithinOneDevicePeriodAndTenMilliseconds
                     PROPERTIES RUN_SERIAL TRUE)
