<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja" sourcelanguage="ko">
<context>
    <name>Kovrel</name>
    <message>
        <source>버튼 편집</source>
        <translation>ボタンを編集</translation>
    </message>
    <message>
        <source>페이지 추가</source>
        <translation>ページを追加</translation>
    </message>
    <message>
        <source>이 페이지 삭제</source>
        <translation>このページを削除</translation>
    </message>
    <message>
        <source>다른 앱…</source>
        <translation>ほかのアプリ…</translation>
    </message>
    <message>
        <source>취소</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>권한 허용하기…</source>
        <translation>アクセスを許可…</translation>
    </message>
    <message>
        <source>새로고침</source>
        <translation>再読み込み</translation>
    </message>
    <message>
        <source>이미 맨 앞일 때</source>
        <translation>前面のとき</translation>
    </message>
    <message>
        <source>누르는 동안 유지</source>
        <translation>押している間保持</translation>
    </message>
    <message>
        <source>다시 녹화</source>
        <translation>再記録</translation>
    </message>
    <message>
        <source>키 추가</source>
        <translation>キーを追加</translation>
    </message>
    <message>
        <source>삭제</source>
        <translation>削除</translation>
    </message>
    <message>
        <source>키 조합 녹화</source>
        <translation>キーの組み合わせを記録</translation>
    </message>
    <message>
        <source>시스템</source>
        <translation>システム</translation>
    </message>
    <message>
        <source>버튼 이름</source>
        <translation>ボタン名</translation>
    </message>
    <message>
        <source>찾을 창 제목</source>
        <translation>探すウインドウのタイトル</translation>
    </message>
    <message>
        <source>실행 중인 앱</source>
        <translation>実行中のアプリ</translation>
    </message>
    <message>
        <source>열린 창</source>
        <translation>開いているウインドウ</translation>
    </message>
    <message>
        <source>칸을 눌러 고르고, 버튼을 끌어서 다른 칸으로 옮겨요. 칸 밖으로 끌어내면 지워져요. 한 페이지에 8개까지 넣고, 더 필요하면 페이지를 추가해요.</source>
        <translation>セルをクリックして選び、ボタンをドラッグしてほかのセルへ移動します。グリッドの外へドラッグすると削除されます。1ページに8個まで置けます。足りないときはページを追加してください。</translation>
    </message>
    <message>
        <source>아이폰 버튼 아래에 보이는 글자예요. 비우면 기본 이름으로 돌아가요.</source>
        <translation>iPhoneのボタンの下に表示される文字です。空にすると既定の名前に戻ります。</translation>
    </message>
    <message>
        <source>이 앱이 이미 맨 앞에 있을 때 버튼을 누르면 할 일이에요. 숨기기는 앱을 가리고, 다음 창은 그 앱의 다른 창으로 넘어가요.</source>
        <translation>このアプリがすでに前面にあるときにボタンを押した場合の動作です。「隠す」はアプリを隠し、「次のウインドウ」はそのアプリの別のウインドウに切り替えます。</translation>
    </message>
    <message>
        <source>켜면 아이폰 버튼을 누르고 있는 동안 키도 눌린 채로 있어요. 손을 떼면 키도 떼요.</source>
        <translation>オンにすると、iPhoneのボタンを押している間キーも押されたままになり、指を離すとキーも離されます。</translation>
    </message>
    <message>
        <source>누르면 고른 칸에 버튼이 생겨요. 칸으로 끌어다 놓아도 돼요. 목록에 없는 앱은 '다른 앱…'에서 골라요.</source>
        <translation>クリックすると選んだセルにボタンができます。セルへドラッグしても構いません。一覧にないアプリは「ほかのアプリ…」から選びます。</translation>
    </message>
    <message>
        <source>누른 뒤 맥 키보드로 키 조합을 누르면 버튼이 생겨요. 만든 버튼에서 '키 추가'를 누르면 여러 키를 차례로 누르게 할 수 있어요.</source>
        <translation>クリックしてから、このコンピュータのキーボードでキーの組み合わせを押すとボタンができます。作ったボタンで「キーを追加」を押すと、複数のキーを順に押せます。</translation>
    </message>
    <message>
        <source>음량·밝기는 아이폰에서 누르면 슬라이더가 열려요. 모든 창 내리기는 열린 창을 전부 최소화하고, 한 번 더 누르면 도로 올려요.</source>
        <translation>音量・明るさはiPhoneで押すとスライダーが開きます。「すべてのウインドウをしまう」は開いているウインドウをすべて最小化し、もう一度押すと元に戻します。</translation>
    </message>
    <message>
        <source>특정 창으로 바로 가는 버튼을 만들어요. 누르거나 칸으로 끌어다 놓아요. 창 제목으로 찾기 때문에 제목이 바뀌지 않는 창이 좋아요.</source>
        <translation>特定のウインドウへ直接移動するボタンを作ります。クリックするか、セルへドラッグしてください。タイトルで探すので、タイトルが変わらないウインドウが向いています。</translation>
    </message>
    <message>
        <source>녹화할 키 조합을 누르세요 (⎋ 취소)</source>
        <translation>記録するキーの組み合わせを押してください(⎋でキャンセル)</translation>
    </message>
    <message>
        <source>%lld페이지</source>
        <translation>%lldページ</translation>
    </message>
    <message>
        <source>음량</source>
        <translation>音量</translation>
    </message>
    <message>
        <source>밝기</source>
        <translation>明るさ</translation>
    </message>
    <message>
        <source>모든 창 내리기</source>
        <translation>すべてのウインドウをしまう</translation>
    </message>
    <message>
        <source>빈 칸이에요. 아래에서 앱을 고르거나 이 칸으로 끌어다 놓으면 들어가요.</source>
        <translation>空のセルです。下からアプリを選ぶか、このセルへドラッグしてください。</translation>
    </message>
    <message>
        <source>숨기기</source>
        <translation>隠す</translation>
    </message>
    <message>
        <source>다음 창</source>
        <translation>次のウインドウ</translation>
    </message>
    <message>
        <source>그대로 두기</source>
        <translation>何もしない</translation>
    </message>
    <message>
        <source>이 글자가 제목에 들어간 창으로 가요. 제목이 자주 바뀌는 창(탭, 읽지 않은 수 등)은 바뀌지 않는 부분만 남겨 주세요.</source>
        <translation>この文字をタイトルに含むウインドウへ移動します。タイトルがよく変わるウインドウ(タブ、未読数など)は、変わらない部分だけを残してください。</translation>
    </message>
    <message>
        <source>키 조합</source>
        <translation>キーの組み合わせ</translation>
    </message>
    <message>
        <source>열린 창이 없어요</source>
        <translation>開いているウインドウはありません</translation>
    </message>
    <message>
        <source>창을 버튼으로 만들려면 손쉬운 사용 권한이 필요해요</source>
        <translation>ウインドウをボタンにするにはアクセシビリティの許可が必要です</translation>
    </message>
    <message>
        <source>이 페이지에 빈 칸이 없어요. 새 페이지를 만들거나 버튼을 지워 주세요.</source>
        <translation>このページに空きセルがありません。新しいページを作るか、ボタンを削除してください。</translation>
    </message>
    <message>
        <source>빈 칸에 놓아 주세요</source>
        <translation>空いているセルにドロップしてください</translation>
    </message>
    <message>
        <source>이미 추가한 앱이에요</source>
        <translation>このアプリはすでに追加されています</translation>
    </message>
    <message>
        <source>이미 추가한 창이에요</source>
        <translation>このウインドウはすでに追加されています</translation>
    </message>
    <message>
        <source>이미 추가한 버튼이에요</source>
        <translation>このボタンはすでに追加されています</translation>
    </message>
    <message>
        <source>페이지의 버튼을 먼저 지워 주세요</source>
        <translation>先にページのボタンを削除してください</translation>
    </message>
    <message>
        <source>저장하지 못했어요: %@</source>
        <translation>保存できませんでした: %@</translation>
    </message>
</context>
</TS>
