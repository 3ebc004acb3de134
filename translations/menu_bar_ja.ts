<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja" sourcelanguage="ko">
<context>
    <name>Kovrel</name>
    <message>
        <source>서버 시작 중</source>
        <translation>サーバーを起動中</translation>
    </message>
    <message>
        <source>서버를 시작하지 못했어요</source>
        <translation>サーバーを起動できませんでした</translation>
    </message>
    <message>
        <source>기기 %lld대 연결됨</source>
        <translation>接続中のデバイス: %lld台</translation>
    </message>
    <message>
        <source>아이폰 연결 대기 중</source>
        <translation>iPhoneの接続を待っています</translation>
    </message>
    <message>
        <source>⚠︎ 시스템 설정에서 자동 실행을 허용해 주세요…</source>
        <translation>⚠︎ システム設定でログイン時の自動起動を許可してください…</translation>
    </message>
    <message>
        <source>⚠︎ 창 전환에 손쉬운 사용 권한이 필요해요…</source>
        <translation>⚠︎ ウインドウの切り替えにはアクセシビリティの許可が必要です…</translation>
    </message>
    <message>
        <source>버튼 편집…</source>
        <translation>ボタンを編集…</translation>
    </message>
    <message>
        <source>아이폰 연결하기…</source>
        <translation>iPhoneを接続…</translation>
    </message>
    <message>
        <source>페어링된 기기</source>
        <translation>ペアリング済みのデバイス</translation>
    </message>
    <message>
        <source>페어링된 기기 없음</source>
        <translation>ペアリング済みのデバイスはありません</translation>
    </message>
    <message>
        <source>%@ 연결</source>
        <translation>%@にペアリング</translation>
    </message>
    <message>
        <source>연결 해제</source>
        <translation>ペアリングを解除</translation>
    </message>
    <message>
        <source>로그인 시 자동 실행</source>
        <translation>ログイン時に自動起動</translation>
    </message>
    <message>
        <source>언어</source>
        <translation>言語</translation>
    </message>
    <message>
        <source>시스템 설정 따르기</source>
        <translation>システム設定に従う</translation>
    </message>
    <message>
        <source>다시 실행해서 언어 적용</source>
        <translation>再起動して言語を適用</translation>
    </message>
    <message>
        <source>버전 %@ · 기능과 구성은 업데이트로 바뀔 수 있어요</source>
        <translation>バージョン %@ · 機能と構成はアップデートで変わることがあります</translation>
    </message>
    <message>
        <source>Kovrel 종료</source>
        <translation>Kovrelを終了</translation>
    </message>
</context>
</TS>
