# Read by CTest after the discovered test cases are known.
set_tests_properties(DummyAudioTest.TheQueueStaysWithinOnePeriodAndTenMillisecondsAndNeverRunsDry
                     PROPERTIES RUN_SERIAL TRUE)
