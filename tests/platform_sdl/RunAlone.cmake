# Read by CTest after the discovered test cases are known.
set_tests_properties(ServerAudioTest.TheQueueStaysWithinItsTargetWhichGrowsOnlyAfterRunningDry
                     KeyToSoundTest.TheSongStartsWithinOneDevicePeriodAndTenMilliseconds
                     SdlVersusHeadlessTest.TitleSongAndMenuScreensEqualTheHeadlessOnesAndTheTempoDialogKeepsItsValue
                     PROPERTIES RUN_SERIAL TRUE)
