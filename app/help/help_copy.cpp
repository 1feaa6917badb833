/*
 * Holds the Help page's wording in English and in Korean as two builders of a HelpCopy, and
 * forLanguage picks one. Each builder fills every text field with designated initializers. The
 * help view reads the fields by name, partly through member pointers for the numbered tool steps,
 * so a field left out of one builder would show empty on that language's page. The wording only
 * describes the bridge's tools, keys and limits; nothing here checks or enforces them.
 */
#include "help/help_copy.hpp"

namespace corvane {

namespace {

// Builds a new copy on each call and returns it by value, so each caller gets its own. The
// designated initializers must follow HelpCopy's member order or the code does not compile, and
// any member left out is value-initialized to an empty string or an empty function.
HelpCopy englishCopy() {
    // Step titles carry their numbers, 1 to 8, in the text itself. Steps 3 to 8 appear in the
    // order of toolCallExamples in the help view, which pairs each step's title, instruction and
    // note, so renumbering a step here does not move it on the page.
    return {
        .languageLabel = QStringLiteral("Language"),
        .installationTitle = QStringLiteral("Install Location"),
        .installationText =
            QStringLiteral("These instructions assume Corvane.app is installed in /Applications."),
        .copyInstallPath = QStringLiteral("Copy install path"),
        .permissionsTitle = QStringLiteral("1. Allow macOS Permissions"),
        .permissionsInstruction = QStringLiteral("Open Corvane. When macOS asks for Automation, "
                                                 "Accessibility, or Screen Recording permission, allow it."),
        .permissionsRecovery =
            QStringLiteral("If you denied a prompt, open System Settings > Privacy & Security. Enable "
                           "Terminal and System Events under Automation, Corvane under Accessibility, and "
                           "Corvane under Screen Recording. Then refresh Dashboard."),
        .registrationTitle = QStringLiteral("2. Register the stdio Helper"),
        .registrationInstruction =
            QStringLiteral("Add this JSON to your MCP client's local stdio server configuration."),
        .copyMCPConfiguration = QStringLiteral("Copy MCP configuration"),
        .openClawJSONInstruction =
            QStringLiteral("For OpenClaw, add this shape to ~/.openclaw/openclaw.json."),
        .copyOpenClawJSON = QStringLiteral("Copy OpenClaw MCP configuration"),
        .openClawCLIInstruction = QStringLiteral("If OpenClaw CLI is available, these commands save the same "
                                                 "server definition and probe the connection."),
        .copyOpenClawCLI = QStringLiteral("Copy OpenClaw CLI commands"),
        .copyHelperPath = QStringLiteral("Copy helper path"),
        .noNetworkText = QStringLiteral("No URL, port, or token is required. Reconnect your MCP client after "
                                        "updating the configuration."),
        .statusTitle = QStringLiteral("3. Check Connection Status"),
        .statusInstruction = QStringLiteral("First check the bridge and Terminal.app status."),
        .statusNote =
            QStringLiteral("In Dashboard, confirm MCP is Active and Terminal automation is granted."),
        .createSessionTitle = QStringLiteral("4. Create a Managed Terminal Window"),
        .createSessionInstruction =
            QStringLiteral("Create a new managed window where commands can be delivered safely."),
        .createSessionNote = QStringLiteral(
            "Use data.session.sessionId from the response in later calls. The official Terminal AppleScript "
            "dictionary does not provide safe tab creation, so only window is supported."),
        .sendCommandTitle = QStringLiteral("5. Send a Command"),
        .sendCommandInstruction = QStringLiteral(
            "Send the sessionId from the create response and the exact command string to run."),
        .sendCommandNote =
            QStringLiteral("delivered_to_terminal means the command was delivered to Terminal. It does not "
                           "guarantee completion, success, or an exit code. Busy sessions are rejected."),
        .specialKeyTitle = QStringLiteral("6. Send Special Keys"),
        .specialKeyInstruction = QStringLiteral("Send special keys such as up or down arrow by key name."),
        .specialKeyNote = QStringLiteral(
            "Supported keys are upArrow, downArrow, leftArrow, rightArrow, return, escape, tab, delete, "
            "forwardDelete, home, end, pageUp, and pageDown. Special key input brings the target Terminal "
            "tab forward and requires macOS Accessibility plus System Events Automation permission."),
        .readOutputTitle = QStringLiteral("7. Read Output"),
        .readOutputInstruction = QStringLiteral(
            "Read a bounded suffix of the visible screen or scrollback for the same sessionId."),
        .readOutputNote =
            QStringLiteral("source can be visible or history, and maxCharacters can be 1 to 50,000. For TUI "
                           "screens, request a PNG with terminal_capture_screen."),
        .focusSessionTitle = QStringLiteral("8. Show a Session in Terminal"),
        .focusSessionInstruction =
            QStringLiteral("Call the focus tool only when you explicitly want to show a selected session."),
        .focusSessionNote = QStringLiteral("Status checks, command delivery, and output reads do not "
                                           "automatically bring Terminal to the front."),
        .existingSessionTitle = QStringLiteral("Existing Sessions"),
        .existingSessionNote = QStringLiteral(
            "Use terminal_list_sessions to inspect sessions. With the default policy, existing sessions are "
            "registered as managed; with Selective policy, they are registered as readOnly. Closed or "
            "changed sessionIds are not replaced with other tabs."),
        .toolCallCopyHelp =
            [](const QString& tool) {
                // English puts the tool name in the middle: terminal_status gives "Copy
                // terminal_status call example".
                return QStringLiteral("Copy ") + tool + QStringLiteral(" call example");
            },
    };
}

// Has the same fields and numbering as englishCopy, in Korean. Tool names, key names, JSON field
// names and setting values stay in Latin script so they match what a client has to send.
HelpCopy koreanCopy() {
    // The Korean tooltip puts the tool name first, followed by the Korean phrase. Because the
    // name's position differs between the two languages, toolCallCopyHelp is a function and not a
    // fixed prefix.
    return {
        .languageLabel = QStringLiteral("언어"),
        .installationTitle = QStringLiteral("설치 기준"),
        .installationText =
            QStringLiteral("이 안내는 Corvane.app이 /Applications 폴더에 설치된 상태를 기준으로 합니다."),
        .copyInstallPath = QStringLiteral("설치 경로 복사"),
        .permissionsTitle = QStringLiteral("1. macOS 권한 허용"),
        .permissionsInstruction = QStringLiteral(
            "Corvane 앱을 실행합니다. macOS가 자동화, 손쉬운 사용, 화면 기록 권한을 요청하면 허용합니다."),
        .permissionsRecovery =
            QStringLiteral("권한을 거부했다면 시스템 설정 > 개인정보 보호 및 보안에서 자동화의 Terminal 및 "
                           "System Events 권한, 손쉬운 사용의 Corvane 권한, 화면 기록의 Corvane 권한을 켠 후 "
                           "Dashboard에서 새로고침합니다."),
        .registrationTitle = QStringLiteral("2. MCP 클라이언트에 stdio helper 등록"),
        .registrationInstruction =
            QStringLiteral("MCP 클라이언트의 로컬 stdio 서버 설정에 아래 JSON을 등록합니다."),
        .copyMCPConfiguration = QStringLiteral("MCP 설정 복사"),
        .openClawJSONInstruction =
            QStringLiteral("OpenClaw를 사용한다면 ~/.openclaw/openclaw.json에 아래 형식으로 등록합니다."),
        .copyOpenClawJSON = QStringLiteral("OpenClaw MCP 설정 복사"),
        .openClawCLIInstruction = QStringLiteral(
            "OpenClaw CLI를 사용할 수 있다면 아래 명령으로 같은 설정을 저장하고 연결을 확인할 수 있습니다."),
        .copyOpenClawCLI = QStringLiteral("OpenClaw CLI 명령 복사"),
        .copyHelperPath = QStringLiteral("Helper 경로 복사"),
        .noNetworkText =
            QStringLiteral("URL, 포트, 토큰은 필요하지 않습니다. 설정 후 MCP 클라이언트를 다시 연결합니다."),
        .statusTitle = QStringLiteral("3. 연결 상태 확인"),
        .statusInstruction = QStringLiteral("먼저 bridge와 Terminal.app 상태를 확인합니다."),
        .statusNote =
            QStringLiteral("Dashboard에서 MCP가 Active이고 Terminal automation이 granted인지 확인합니다."),
        .createSessionTitle = QStringLiteral("4. 관리 대상 Terminal 창 생성"),
        .createSessionInstruction = QStringLiteral("명령을 안전하게 전달할 새 관리 창을 만듭니다."),
        .createSessionNote =
            QStringLiteral("응답의 data.session.sessionId를 다음 호출에 사용합니다. 공식 Terminal "
                           "AppleScript는 안전한 새 탭 생성을 제공하지 않으므로 window만 지원합니다."),
        .sendCommandTitle = QStringLiteral("5. 명령 전달"),
        .sendCommandInstruction =
            QStringLiteral("생성 응답에서 받은 sessionId와 실행할 명령 원문을 전달합니다."),
        .sendCommandNote =
            QStringLiteral("delivered_to_terminal은 Terminal에 전달됐다는 뜻이며 명령 완료, 성공 또는 종료 "
                           "코드를 보장하지 않습니다. busy 세션에는 명령이 전달되지 않습니다."),
        .specialKeyTitle = QStringLiteral("6. 특수키 입력"),
        .specialKeyInstruction = QStringLiteral("위/아래 화살표 같은 특수키는 key 이름으로 전달합니다."),
        .specialKeyNote = QStringLiteral(
            "지원 키는 upArrow, downArrow, leftArrow, rightArrow, return, escape, tab, delete, "
            "forwardDelete, home, end, pageUp, pageDown입니다. 특수키 입력은 대상 Terminal 탭을 전면으로 "
            "가져오며 macOS 손쉬운 사용 권한과 System Events 자동화 권한이 필요합니다."),
        .readOutputTitle = QStringLiteral("7. 출력 읽기"),
        .readOutputInstruction =
            QStringLiteral("같은 sessionId로 화면 내용 또는 scrollback의 제한된 뒷부분을 읽습니다."),
        .readOutputNote =
            QStringLiteral("source는 visible 또는 history이며 maxCharacters는 1부터 50,000까지입니다. TUI "
                           "화면은 terminal_capture_screen으로 PNG 캡처를 요청합니다."),
        .focusSessionTitle = QStringLiteral("8. Terminal에서 세션 보기"),
        .focusSessionInstruction =
            QStringLiteral("명시적으로 선택한 세션을 화면에 표시할 때만 focus 도구를 호출합니다."),
        .focusSessionNote =
            QStringLiteral("상태 조회, 명령 전달, 출력 읽기는 Terminal을 자동으로 전면에 표시하지 않습니다."),
        .existingSessionTitle = QStringLiteral("기존 세션 사용"),
        .existingSessionNote =
            QStringLiteral("terminal_list_sessions로 세션을 조회할 수 있습니다. 기본 정책에서는 기존 세션도 "
                           "managed로 등록되며, Selective 정책에서는 readOnly로 등록됩니다. 닫혔거나 바뀐 "
                           "sessionId는 다른 탭으로 대체되지 않습니다."),
        .toolCallCopyHelp = [](const QString& tool) { return tool + QStringLiteral(" 호출 예시 복사"); },
    };
}

} // namespace

// Any language other than korean, english included, yields the English copy, so a HelpLanguage
// value without a builder of its own falls back to English.
HelpCopy HelpCopy::forLanguage(HelpLanguage language) {
    return language == HelpLanguage::korean ? koreanCopy() : englishCopy();
}

} // namespace corvane
