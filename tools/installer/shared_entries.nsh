; The entries that registration adds and unregistration leaves in place on purpose,
; because other software may own them as well: the media player's numbered file-type
; lists (Types, Descriptions, MUIDescriptions) and its WMPlayer extension key for .flv,
; and the .flv key with its ShellEx key that holds the thumbnail handler. Before its first
; registration the setup program notes, per registry view, which of them are missing;
; the uninstaller removes exactly those, after unregistering. The notes are values of the
; uninstall key: "PlayerList32" (the value name registration added to the lists),
; "PlayerExtension32", "Extension32" and "ShellEx32" (1 when added), and the same with 64.
; The .flv keys are removed only when nothing else has been put in them since.

!define PLAYER_LISTS "SOFTWARE\Microsoft\MediaPlayer\Player\Extensions"
!define PLAYER_EXTENSIONS "SOFTWARE\Microsoft\Multimedia\WMPlayer\Extensions"
!define EXTENSION ".flv"
!define SHELL_EX ".flv\ShellEx"
!define WILDCARD "*.flv"

; Switches the view of the registry functions below: 32 or 64, or the uninstall key's
; (the system's own bitness).
!macro View BITS
  SetRegView ${BITS}
!macroend
!macro NativeView
  ${If} ${RunningX64}
    SetRegView 64
  ${Else}
    SetRegView 32
  ${EndIf}
!macroend

; $R4: the name of the first value of the Types list whose text contains ".flv"
; (case-sensitive, as registration looks), or with EXACT 1 is exactly the wildcard; "" if none.
!macro FindListedType EXACT
  StrCpy $R4 ""
  StrCpy $R3 0
  ${Do}
    ClearErrors
    EnumRegValue $R2 HKLM "${PLAYER_LISTS}\Types" $R3
    ${If} ${Errors}
    ${OrIf} $R2 == ""
      ${ExitDo}
    ${EndIf}
    ReadRegStr $R8 HKLM "${PLAYER_LISTS}\Types" $R2
    !if ${EXACT} == 1
      ${If} $R8 S== "${WILDCARD}"
        StrCpy $R4 $R2
        ${ExitDo}
      ${EndIf}
    !else
      StrLen $R7 $R8
      StrCpy $R6 0
      ${DoWhile} $R6 < $R7
        StrCpy $R5 $R8 4 $R6
        ${If} $R5 S== ".flv"
          StrCpy $R4 $R2
          ${ExitDo}
        ${EndIf}
        IntOp $R6 $R6 + 1
      ${Loop}
      ${IfThen} $R4 != "" ${|} ${ExitDo} ${|}
    !endif
    IntOp $R3 $R3 + 1
  ${Loop}
!macroend

; $R1: 1 when ROOT\KEY exists in the current view, else 0.
!macro KeyExists ROOT KEY
  ClearErrors
  EnumRegKey $R1 ${ROOT} "${KEY}" 0
  ${If} ${Errors}
    StrCpy $R1 0
  ${Else}
    StrCpy $R1 1
  ${EndIf}
!macroend

; Removes ROOT\KEY of the current view when it has neither subkeys nor values (the
; default value enumerates with an empty name: it is looked for by reading it).
!macro DeleteKeyIfEmpty ROOT KEY
  EnumRegKey $R1 ${ROOT} "${KEY}" 0
  EnumRegValue $R2 ${ROOT} "${KEY}" 0
  ClearErrors
  ReadRegStr $R3 ${ROOT} "${KEY}" ""
  ${If} ${Errors}
  ${AndIf} $R1 == ""
  ${AndIf} $R2 == ""
    DeleteRegKey ${ROOT} "${KEY}"
  ${EndIf}
!macroend

; Before registration: notes what is missing in view BITS.
!macro NoteMissing BITS
  !insertmacro View ${BITS}
  !insertmacro FindListedType 0
  StrCpy $R0 $R4
  !insertmacro KeyExists HKLM "${PLAYER_LISTS}\Types"
  StrCpy $R9 $R1
  !insertmacro KeyExists HKLM "${PLAYER_EXTENSIONS}"
  StrCpy $R8 $R1
  !insertmacro KeyExists HKLM "${PLAYER_EXTENSIONS}\.flv"
  ${If} $R8 == 1
  ${AndIf} $R1 == 0
    StrCpy $R8 1
  ${Else}
    StrCpy $R8 0
  ${EndIf}
  !insertmacro KeyExists HKCR "${EXTENSION}"
  StrCpy $R7 $R1
  !insertmacro KeyExists HKCR "${SHELL_EX}"
  !insertmacro NativeView
  ${If} $R9 == 1
  ${AndIf} $R0 == ""
    WriteRegStr HKLM "${UNINSTALL_KEY}" "PlayerList${BITS}" "?"
  ${EndIf}
  ${IfThen} $R8 == 1 ${|} WriteRegDWORD HKLM "${UNINSTALL_KEY}" "PlayerExtension${BITS}" 1 ${|}
  ${IfThen} $R7 == 0 ${|} WriteRegDWORD HKLM "${UNINSTALL_KEY}" "Extension${BITS}" 1 ${|}
  ${IfThen} $R1 == 0 ${|} WriteRegDWORD HKLM "${UNINSTALL_KEY}" "ShellEx${BITS}" 1 ${|}
!macroend

; After registration: the name of the list value that registration added in view BITS.
!macro NoteAdded BITS
  ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "PlayerList${BITS}"
  ${If} $R0 == "?"
    !insertmacro View ${BITS}
    !insertmacro FindListedType 1
    !insertmacro NativeView
    ${If} $R4 == ""
      DeleteRegValue HKLM "${UNINSTALL_KEY}" "PlayerList${BITS}"
    ${Else}
      WriteRegStr HKLM "${UNINSTALL_KEY}" "PlayerList${BITS}" $R4
    ${EndIf}
  ${EndIf}
!macroend

; After unregistration: removes in view BITS what the notes say the installation added.
!macro RemoveAdded BITS
  !insertmacro NativeView
  ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "PlayerList${BITS}"
  ReadRegDWORD $R8 HKLM "${UNINSTALL_KEY}" "PlayerExtension${BITS}"
  ReadRegDWORD $R9 HKLM "${UNINSTALL_KEY}" "ShellEx${BITS}"
  ReadRegDWORD $R7 HKLM "${UNINSTALL_KEY}" "Extension${BITS}"
  !insertmacro View ${BITS}
  ${If} $R0 != ""
  ${AndIf} $R0 != "?"
    ReadRegStr $R1 HKLM "${PLAYER_LISTS}\Types" $R0
    ${If} $R1 S== "${WILDCARD}"
      DeleteRegValue HKLM "${PLAYER_LISTS}\Types" $R0
      DeleteRegValue HKLM "${PLAYER_LISTS}\Descriptions" $R0
      DeleteRegValue HKLM "${PLAYER_LISTS}\MUIDescriptions" $R0
    ${EndIf}
  ${EndIf}
  ${IfThen} $R8 == 1 ${|} DeleteRegKey HKLM "${PLAYER_EXTENSIONS}\.flv" ${|}
  ${If} $R9 == 1
    !insertmacro DeleteKeyIfEmpty HKCR "${SHELL_EX}"
  ${EndIf}
  ${If} $R7 == 1
    !insertmacro DeleteKeyIfEmpty HKCR "${EXTENSION}"
  ${EndIf}
  !insertmacro NativeView
!macroend

; Each for the views there are: 32, and 64 on 64-bit Windows.
!macro InEachView MACRO
  !insertmacro ${MACRO} 32
  ${If} ${RunningX64}
    !insertmacro ${MACRO} 64
  ${EndIf}
!macroend
