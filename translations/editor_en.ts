<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ko">
<context>
    <name>Kovrel</name>
    <message>
        <source>버튼 편집</source>
        <translation>Edit Buttons</translation>
    </message>
    <message>
        <source>페이지 추가</source>
        <translation>Add Page</translation>
    </message>
    <message>
        <source>이 페이지 삭제</source>
        <translation>Delete This Page</translation>
    </message>
    <message>
        <source>다른 앱…</source>
        <translation>Other App…</translation>
    </message>
    <message>
        <source>취소</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>권한 허용하기…</source>
        <translation>Allow Access…</translation>
    </message>
    <message>
        <source>새로고침</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>이미 맨 앞일 때</source>
        <translation>If in front</translation>
    </message>
    <message>
        <source>누르는 동안 유지</source>
        <translation>Hold while pressed</translation>
    </message>
    <message>
        <source>다시 녹화</source>
        <translation>Record Again</translation>
    </message>
    <message>
        <source>키 추가</source>
        <translation>Add Key</translation>
    </message>
    <message>
        <source>삭제</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>키 조합 녹화</source>
        <translation>Record Key Combination</translation>
    </message>
    <message>
        <source>시스템</source>
        <translation>System</translation>
    </message>
    <message>
        <source>버튼 이름</source>
        <translation>Button Name</translation>
    </message>
    <message>
        <source>찾을 창 제목</source>
        <translation>Window Title to Find</translation>
    </message>
    <message>
        <source>실행 중인 앱</source>
        <translation>Running Apps</translation>
    </message>
    <message>
        <source>열린 창</source>
        <translation>Open Windows</translation>
    </message>
    <message>
        <source>칸을 눌러 고르고, 버튼을 끌어서 다른 칸으로 옮겨요. 칸 밖으로 끌어내면 지워져요. 한 페이지에 8개까지 넣고, 더 필요하면 페이지를 추가해요.</source>
        <translation>Click a cell to select it, and drag a button to move it to another cell. Drag it out of the grid to delete it. A page holds up to 8 buttons; add a page when you need more.</translation>
    </message>
    <message>
        <source>아이폰 버튼 아래에 보이는 글자예요. 비우면 기본 이름으로 돌아가요.</source>
        <translation>The text shown under the button on your iPhone. Leave it empty to go back to the default name.</translation>
    </message>
    <message>
        <source>이 앱이 이미 맨 앞에 있을 때 버튼을 누르면 할 일이에요. 숨기기는 앱을 가리고, 다음 창은 그 앱의 다른 창으로 넘어가요.</source>
        <translation>What the button does when this app is already in front. Hide hides the app; Next Window moves to another window of the app.</translation>
    </message>
    <message>
        <source>켜면 아이폰 버튼을 누르고 있는 동안 키도 눌린 채로 있어요. 손을 떼면 키도 떼요.</source>
        <translation>When on, the keys stay pressed for as long as you hold the button on your iPhone, and are released when you let go.</translation>
    </message>
    <message>
        <source>누르면 고른 칸에 버튼이 생겨요. 칸으로 끌어다 놓아도 돼요. 목록에 없는 앱은 '다른 앱…'에서 골라요.</source>
        <translation>Click an app to make a button in the selected cell, or drag it onto a cell. For an app that is not listed, use 'Other App…'.</translation>
    </message>
    <message>
        <source>누른 뒤 맥 키보드로 키 조합을 누르면 버튼이 생겨요. 만든 버튼에서 '키 추가'를 누르면 여러 키를 차례로 누르게 할 수 있어요.</source>
        <translation>Click, then press a key combination on this computer's keyboard to make a button. Use 'Add Key' on that button to have it press several keys in turn.</translation>
    </message>
    <message>
        <source>음량·밝기는 아이폰에서 누르면 슬라이더가 열려요. 모든 창 내리기는 열린 창을 전부 최소화하고, 한 번 더 누르면 도로 올려요.</source>
        <translation>Volume and Brightness open a slider when pressed on your iPhone. Minimize All Windows minimizes every open window; press it again to bring them back.</translation>
    </message>
    <message>
        <source>특정 창으로 바로 가는 버튼을 만들어요. 누르거나 칸으로 끌어다 놓아요. 창 제목으로 찾기 때문에 제목이 바뀌지 않는 창이 좋아요.</source>
        <translation>Make a button that goes straight to a window. Click one or drag it onto a cell. The window is found by its title, so a window whose title does not change works best.</translation>
    </message>
    <message>
        <source>녹화할 키 조합을 누르세요 (⎋ 취소)</source>
        <translation>Press the key combination to record (⎋ cancels)</translation>
    </message>
    <message>
        <source>%lld페이지</source>
        <translation>Page %lld</translation>
    </message>
    <message>
        <source>음량</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>밝기</source>
        <translation>Brightness</translation>
    </message>
    <message>
        <source>모든 창 내리기</source>
        <translation>Minimize All Windows</translation>
    </message>
    <message>
        <source>빈 칸이에요. 아래에서 앱을 고르거나 이 칸으로 끌어다 놓으면 들어가요.</source>
        <translation>This cell is empty. Choose an app below, or drag one onto this cell.</translation>
    </message>
    <message>
        <source>숨기기</source>
        <translation>Hide</translation>
    </message>
    <message>
        <source>다음 창</source>
        <translation>Next Window</translation>
    </message>
    <message>
        <source>그대로 두기</source>
        <translation>Do Nothing</translation>
    </message>
    <message>
        <source>이 글자가 제목에 들어간 창으로 가요. 제목이 자주 바뀌는 창(탭, 읽지 않은 수 등)은 바뀌지 않는 부분만 남겨 주세요.</source>
        <translation>Goes to the window whose title contains this text. For a window whose title often changes (tabs, unread counts...), keep only the part that stays the same.</translation>
    </message>
    <message>
        <source>키 조합</source>
        <translation>Key Combination</translation>
    </message>
    <message>
        <source>열린 창이 없어요</source>
        <translation>No open windows</translation>
    </message>
    <message>
        <source>창을 버튼으로 만들려면 손쉬운 사용 권한이 필요해요</source>
        <translation>Making a window into a button needs the Accessibility permission</translation>
    </message>
    <message>
        <source>이 페이지에 빈 칸이 없어요. 새 페이지를 만들거나 버튼을 지워 주세요.</source>
        <translation>This page has no empty cell. Add a page or delete a button.</translation>
    </message>
    <message>
        <source>빈 칸에 놓아 주세요</source>
        <translation>Drop it on an empty cell</translation>
    </message>
    <message>
        <source>이미 추가한 앱이에요</source>
        <translation>This app is already added</translation>
    </message>
    <message>
        <source>이미 추가한 창이에요</source>
        <translation>This window is already added</translation>
    </message>
    <message>
        <source>이미 추가한 버튼이에요</source>
        <translation>This button is already added</translation>
    </message>
    <message>
        <source>페이지의 버튼을 먼저 지워 주세요</source>
        <translation>Delete the page's buttons first</translation>
    </message>
    <message>
        <source>저장하지 못했어요: %@</source>
        <translation>Could not save: %@</translation>
    </message>
</context>
</TS>
