; Registration of the installed filter libraries, each with the regsvr32 of its own
; bitness. Macros, so that the setup program and the uninstaller share them.

; Runs regsvr32 SWITCHES "LIBRARY" for a library of BITS (32 or 64); $0 is regsvr32's
; exit code (0: done), or "not started". This program is 32-bit: on 64-bit Windows,
; System32's regsvr32 (the 64-bit one) is reached with the file system redirection turned
; off, and a 32-bit library goes through SysWOW64's.
!macro Regsvr32 BITS SWITCHES LIBRARY
  StrCpy $0 "not started"
  ${If} ${BITS} == 64
    ${DisableX64FSRedirection}
    ExecWait '"$WINDIR\System32\regsvr32.exe" ${SWITCHES} "${LIBRARY}"' $0
    ${EnableX64FSRedirection}
  ${ElseIf} ${RunningX64}
    ExecWait '"$WINDIR\SysWOW64\regsvr32.exe" ${SWITCHES} "${LIBRARY}"' $0
  ${Else}
    ExecWait '"$WINDIR\System32\regsvr32.exe" ${SWITCHES} "${LIBRARY}"' $0
  ${EndIf}
!macroend

; Ends the program with exit code 2 after telling why (a message box unless silent).
!macro Fail TEXT
  DetailPrint "${TEXT}"
  MessageBox MB_OK|MB_ICONSTOP "${TEXT}" /SD IDOK
  SetErrorLevel 2
  Quit
!macroend

; Unregisters the library of BITS at LIBRARY when the file is there. STRICT (1): a failure
; ends the program; 0: it is reported and ignored.
!macro UnregisterIfPresent BITS LIBRARY STRICT
  ${If} ${FileExists} "${LIBRARY}"
    DetailPrint "Unregistering ${LIBRARY}"
    !insertmacro Regsvr32 ${BITS} "/u /s" "${LIBRARY}"
    ${If} $0 != 0
      !if ${STRICT} == 1
        !insertmacro Fail "regsvr32 /u could not unregister ${LIBRARY} (exit code $0); nothing was removed."
      !else
        DetailPrint "regsvr32 /u: exit code $0"
      !endif
    ${EndIf}
  ${EndIf}
!macroend

; Unregisters every installed library (the folders: ChooseFolders in flvdmx.nsi).
!macro UnregisterInstalled STRICT
  !insertmacro UnregisterIfPresent 32 "$Folder32\${LIBRARY}" ${STRICT}
  ${If} ${RunningX64}
    !insertmacro UnregisterIfPresent 64 "$INSTDIR\${LIBRARY}" ${STRICT}
  ${EndIf}
!macroend

; Registers the library of BITS at LIBRARY. On a failure the installation is undone
; (UndoInstallation in flvdmx.nsi) and the program ends.
!macro Register BITS LIBRARY
  DetailPrint "Registering ${LIBRARY}"
  !insertmacro Regsvr32 ${BITS} "/s" "${LIBRARY}"
  ${If} $0 != 0
    StrCpy $1 $0
    !insertmacro UndoInstallation
    !insertmacro Fail "regsvr32 could not register ${LIBRARY} (exit code $1); nothing was installed."
  ${EndIf}
!macroend
