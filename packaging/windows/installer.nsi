; The installer of vorlo USB Frim for 64-bit Windows. scripts/package-windows.sh
; runs makensis on it with these defines:
;   VERSION          the project's version (0.1.0)
;   STAGE            the folder that is installed as it stands (programs, DLLs,
;                    plugins, README.txt, licenses\)
;   UNINSTALL_FILES  an include file that deletes exactly those files and folders
;   ICON             the tool's icon (.ico)
;   OUTFILE          the installer to write
;   ASSUME_NO_RIGHTS (tests only) the installer and uninstaller take every run
;                    that was not started for the purpose as one without
;                    administrator rights, so that the run with them is
;                    tested where every program has them (Wine)
;
; It installs for the current user without administrator rights (the default,
; or /CurrentUser), or for all users (/AllUsers, or the choice on its first
; page): that asks Windows to run the installer again with administrator
; rights when it has none. /S installs silently, /D=FOLDER (last) chooses the
; folder. The uninstaller removes the files it installed and nothing else: the
; user's settings (HKEY_CURRENT_USER\Software\Marvolen) stay.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
ManifestSupportedOS all

!define PRODUCT "vorlo USB Frim"
!define PUBLISHER "vorlo USB Frim developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\vorlo-frim"
!define USER_ENVIRONMENT "Environment"
!define SYSTEM_ENVIRONMENT "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
!define SHORTCUT "${PRODUCT}.lnk"
; What Windows answers when the user declines the request for administrator rights.
!define ERROR_CANCELLED 1223

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright the ${PUBLISHER}"

; MultiUser.nsh sets the folder, the shell folders ($SMPROGRAMS) and the
; registry branch (SHCTX) of each mode. The installer itself asks for no
; rights (Standard); all users' mode runs it again with them.
!define MULTIUSER_EXECUTIONLEVEL Standard
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_FUNCTION ModeChosen
!define MULTIUSER_INSTALLMODE_UNFUNCTION un.ModeChosen
!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh
!include nsDialogs.nsh

Var Parameters       ; the command line without /D= or _?=
Var GivenFolder      ; the folder /D= (or the uninstaller's own) named, else empty
Var ModeSwitch       ; /AllUsers or /CurrentUser, as the uninstaller is told
Var EnvironmentKey   ; where this mode's PATH lives
Var ModePage
Var ModeAllUsers
Var FoundAllUsers    ; the uninstaller lies where all users' installation does

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

Page custom ModePageShow ModePageLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\vorlo-frim.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW FinishPageShow
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Functions both the installer and the uninstaller need (the uninstaller's
; names begin with "un.").
!macro SharedFunctions UN

; $0: "Admin" when this run has administrator rights.
Function ${UN}AccountType
  UserInfo::GetAccountType
  Pop $0
  !ifdef ASSUME_NO_RIGHTS
    ${GetOptions} $Parameters "/ElevatedRun" $1
    ${If} ${Errors}
      StrCpy $0 "User"
    ${EndIf}
  !endif
FunctionEnd

Function ${UN}ModeChosen
  ${If} $MultiUser.InstallMode == "AllUsers"
    StrCpy $ModeSwitch "/AllUsers"
    StrCpy $EnvironmentKey "${SYSTEM_ENVIRONMENT}"
  ${Else}
    StrCpy $ModeSwitch "/CurrentUser"
    StrCpy $EnvironmentKey "${USER_ENVIRONMENT}"
  ${EndIf}
FunctionEnd

; Runs this program again with administrator rights and the parameters in $0,
; waits for it and quits with its exit status. Returns only when Windows did
; not start it (the user declined, or no administrator could be asked), with
; the error in $0.
Function ${UN}RunElevated
  StrCpy $1 "$0 /ElevatedRun"
  ${If} $GivenFolder != ""
    !if "${UN}" == ""
      StrCpy $1 "$1 /D=$GivenFolder"
    !else
      StrCpy $1 "$1 _?=$GivenFolder"
    !endif
  ${EndIf}
  ; SHELLEXECUTEINFOW of 64-bit Windows, 112 bytes, padded by hand: the
  ; "runas" verb, SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC, SW_SHOWNORMAL.
  System::Call '*(i 112, i 0x140, p $HWNDPARENT, w "runas", w "$EXEPATH", w r1, p 0, i 1, i 0, p 0, p 0, p 0, p 0, i 0, i 0, p 0, p 0) p .r2'
  System::Call 'shell32::ShellExecuteExW(p r2) i .r3 ?e'
  Pop $0
  ${If} $3 <> 0
    System::Call '*$2(i, i, p, p, p, p, p, i, i, p, p, p, p, i, i, p, p .r4)'
    System::Free $2
    HideWindow
    System::Call 'kernel32::WaitForSingleObject(p r4, i -1)'
    System::Call 'kernel32::GetExitCodeProcess(p r4, *i .r5)'
    System::Call 'kernel32::CloseHandle(p r4)'
    SetErrorLevel $5
    Quit
  ${EndIf}
  System::Free $2
FunctionEnd

; Reads the command line and, for all users' mode without administrator
; rights, runs this program again with them.
Function ${UN}ChooseMode
  ${GetParameters} $Parameters
  ${GetOptions} $Parameters "/AllUsers" $0
  ${IfNot} ${Errors}
    Call ${UN}AccountType
    ${GetOptions} $Parameters "/ElevatedRun" $1
    ${If} $0 != "Admin"
    ${AndIf} ${Errors}
      StrCpy $0 $Parameters
      Call ${UN}RunElevated
      MessageBox MB_OK|MB_ICONSTOP "Installing or removing ${PRODUCT} for all users needs administrator rights, and Windows did not grant them (error $0)." /SD IDOK
      SetErrorLevel ${ERROR_CANCELLED}
      Quit
    ${EndIf}
  ${EndIf}
  !insertmacro MULTIUSER_INIT
FunctionEnd

; The programs may not be replaced or removed while they run.
Function ${UN}CheckNotRunning
  ${ForEach} $1 0 1 + 1
    ${If} $1 = 0
      StrCpy $2 "$INSTDIR\vorlo-frim.exe"
    ${Else}
      StrCpy $2 "$INSTDIR\vorlo-frim-cli.exe"
    ${EndIf}
    ${DoWhile} ${FileExists} $2
      ClearErrors
      FileOpen $3 $2 a
      ${IfNot} ${Errors}
        FileClose $3
        ${Break}
      ${EndIf}
      ${If} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} is running ($2). Close it, then press Retry." /SD IDCANCEL IDCANCEL`
        Abort "${PRODUCT} is running: $2"
      ${EndIf}
    ${Loop}
  ${Next}
FunctionEnd

; $0: the PATH of this mode's environment without the installation folder
; (other entries, empty ones too, as they were); $1: 1 when the folder was in
; it; $2: 1 when PATH could not be read whole (then both say nothing).
Function ${UN}PathWithoutFolder
  StrCpy $0 ""
  StrCpy $1 0
  StrCpy $2 0
  ClearErrors
  ReadRegStr $3 SHCTX $EnvironmentKey "Path"
  ${If} ${Errors}
    ; No PATH of this mode yet, or one longer than this installer's strings.
    StrCpy $4 0
    ${Do}
      EnumRegValue $5 SHCTX $EnvironmentKey $4
      ${If} $5 == ""
        ${Break}
      ${EndIf}
      ${If} $5 == "Path"
        StrCpy $2 1
        ${Break}
      ${EndIf}
      IntOp $4 $4 + 1
    ${Loop}
    Return
  ${EndIf}
  StrCpy $4 0   ; the next entry's start in $3
  StrCpy $5 0   ; the entries kept so far
  ${Do}
    StrCpy $6 $4
    ${Do}
      StrCpy $7 $3 1 $6
      ${If} $7 == ";"
      ${OrIf} $7 == ""
        ${Break}
      ${EndIf}
      IntOp $6 $6 + 1
    ${Loop}
    IntOp $8 $6 - $4
    StrCpy $8 $3 $8 $4
    ${If} $8 == $INSTDIR
    ${OrIf} $8 == "$INSTDIR\"
      StrCpy $1 1
    ${Else}
      ${If} $5 > 0
        StrCpy $0 "$0;"
      ${EndIf}
      StrCpy $0 "$0$8"
      IntOp $5 $5 + 1
    ${EndIf}
    ${If} $7 == ""
      ${Break}
    ${EndIf}
    IntOp $4 $6 + 1
  ${Loop}
FunctionEnd

Function ${UN}AnnounceEnvironment
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd

!macroend
!insertmacro SharedFunctions ""
!insertmacro SharedFunctions "un."

Function .onInit
  ; $INSTDIR holds the folder of /D=, else nothing (no InstallDir).
  StrCpy $GivenFolder $INSTDIR
  Call ChooseMode
  Call KeepGivenFolder
FunctionEnd

; A mode sets its own folder; one named by /D= stays.
Function KeepGivenFolder
  ${If} $GivenFolder != ""
    StrCpy $INSTDIR $GivenFolder
  ${EndIf}
FunctionEnd

; Who to install for, unless the command line said it (or this is the run with
; administrator rights that the choice asked for).
Function ModePageShow
  ${GetOptions} $Parameters "/AllUsers" $0
  ${IfNot} ${Errors}
    Abort
  ${EndIf}
  ${GetOptions} $Parameters "/CurrentUser" $0
  ${IfNot} ${Errors}
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "Choose Users" "Choose for whom to install ${PRODUCT}."
  nsDialogs::Create 1018
  Pop $ModePage
  ${NSD_CreateLabel} 0 0 100% 20u "Install ${PRODUCT} for:"
  Pop $0
  ${NSD_CreateRadioButton} 10u 24u -10u 12u "Only for me (no administrator rights needed)"
  Pop $0
  ${NSD_Check} $0
  ${NSD_CreateRadioButton} 10u 42u -10u 12u "Anyone who uses this computer (asks for administrator rights)"
  Pop $ModeAllUsers
  nsDialogs::Show
FunctionEnd

Function ModePageLeave
  ${NSD_GetState} $ModeAllUsers $0
  ${If} $0 <> ${BST_CHECKED}
    Call MultiUser.InstallMode.CurrentUser
    Call KeepGivenFolder
    Return
  ${EndIf}
  Call AccountType
  ${If} $0 == "Admin"
    Call MultiUser.InstallMode.AllUsers
    Call KeepGivenFolder
    Return
  ${EndIf}
  StrCpy $0 "$Parameters /AllUsers"
  Call RunElevated
  MessageBox MB_OK|MB_ICONEXCLAMATION "Windows did not grant administrator rights (error $0). Choose $\"Only for me$\", or try again."
  Abort
FunctionEnd

; A program started by an installer with administrator rights would run with
; them too: all users' mode offers no start.
Function FinishPageShow
  ${If} $MultiUser.InstallMode == "AllUsers"
    SendMessage $mui.FinishPage.Run ${BM_SETCHECK} ${BST_UNCHECKED} 0
    ShowWindow $mui.FinishPage.Run ${SW_HIDE}
  ${EndIf}
FunctionEnd

Section "Install"
  Call CheckNotRunning
  ; An earlier installation of this mode goes first, so no file of an older
  ; version stays behind.
  ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    DetailPrint "Removing the installation in $0"
    ExecWait '"$0\uninstall.exe" /S $ModeSwitch _?=$0' $1
    ${If} $1 <> 0
      Abort "The installation in $0 could not be removed (status $1)."
    ${EndIf}
    Delete "$0\uninstall.exe"
    RMDir "$0"
  ${EndIf}

  SetOutPath "$INSTDIR"
  File /r "${STAGE}/*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${SHORTCUT}" "$INSTDIR\vorlo-frim.exe" "" "$INSTDIR\vorlo-frim.exe" 0

  ; "Apps & features"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vorlo-frim.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" $ModeSwitch'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" $ModeSwitch /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; vorlo-frim-cli.exe for a console: the folder on this mode's PATH. A PATH
  ; too long to handle whole is left as it is (README says what to do then).
  Call PathWithoutFolder
  ${If} $2 = 1
    DetailPrint "PATH is too long to change; add $INSTDIR to it to run vorlo-frim-cli from a console."
  ${ElseIf} $1 = 0
    ${If} $0 == ""
      StrCpy $0 $INSTDIR
    ${Else}
      StrCpy $0 "$0;$INSTDIR"
    ${EndIf}
    StrLen $1 $0
    ${If} $1 < ${NSIS_MAX_STRLEN}
      WriteRegExpandStr SHCTX $EnvironmentKey "Path" $0
      Call AnnounceEnvironment
    ${Else}
      DetailPrint "PATH would grow too long; add $INSTDIR to it to run vorlo-frim-cli from a console."
    ${EndIf}
  ${EndIf}
SectionEnd

Function un.onInit
  ; The uninstaller's own folder; MultiUser.nsh would take the registry's.
  StrCpy $GivenFolder $INSTDIR
  ; Started without a mode (from its folder): all users' mode when that is
  ; where all users' installation lies, with the rights /AllUsers asks for.
  StrCpy $FoundAllUsers 0
  ${GetParameters} $0
  ${GetOptions} $0 "/AllUsers" $1
  ${If} ${Errors}
    ${GetOptions} $0 "/CurrentUser" $1
    ${If} ${Errors}
      ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
      ${If} $1 == $INSTDIR
        StrCpy $FoundAllUsers 1
      ${EndIf}
    ${EndIf}
  ${EndIf}
  ${If} $FoundAllUsers = 1
    StrCpy $Parameters $0
    Call un.AccountType
    ${If} $0 != "Admin"
      StrCpy $0 "$Parameters /AllUsers"
      Call un.RunElevated
      MessageBox MB_OK|MB_ICONSTOP "Removing ${PRODUCT} for all users needs administrator rights, and Windows did not grant them (error $0)." /SD IDOK
      SetErrorLevel ${ERROR_CANCELLED}
      Quit
    ${EndIf}
  ${EndIf}
  Call un.ChooseMode
  ${If} $FoundAllUsers = 1
    Call un.MultiUser.InstallMode.AllUsers
  ${EndIf}
  StrCpy $INSTDIR $GivenFolder
FunctionEnd

Section "Uninstall"
  Call un.CheckNotRunning
  Delete "$SMPROGRAMS\${SHORTCUT}"
  !include "${UNINSTALL_FILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  Call un.PathWithoutFolder
  ${If} $1 = 1
    ${If} $0 == ""
    ${AndIf} $EnvironmentKey == "${USER_ENVIRONMENT}"
      DeleteRegValue SHCTX $EnvironmentKey "Path"
    ${Else}
      WriteRegExpandStr SHCTX $EnvironmentKey "Path" $0
    ${EndIf}
    Call un.AnnounceEnvironment
  ${EndIf}

  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
