# Read by CTest after the discovered test cases are known.
set_tests_properties(ServerAudioTest.TheQueueStaysWithinItsTargetWhichGrowsOnlyAfterRunningDry
                     ServerAudioTest.ASongPlaysOnSilentlyWhileTheServerIsGoneAndSoundsWhenItIsBack
                     LateServerAudioTest.ASongStartedWithoutAServerSoundsOnceOneIsThere
                     KeyToSoundTest.TheSongStartsWithinOneDevicePeriodAndTenMilliseconds
                     SdlVersusHeadlessTest.TitleSongAndMenuScreensEqualTheHeadlessOnesAndTheTempoDialogKeepsItsValue
                     PROPERTIES RUN_SERIAL TRUE)
