<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ko">
<context>
    <name>Kovrel</name>
    <message>
        <source>서버 시작 중</source>
        <translation>Starting the server</translation>
    </message>
    <message>
        <source>서버를 시작하지 못했어요</source>
        <translation>Couldn’t start the server</translation>
    </message>
    <message>
        <source>기기 %lld대 연결됨</source>
        <translation>Devices connected: %lld</translation>
    </message>
    <message>
        <source>아이폰 연결 대기 중</source>
        <translation>Waiting for an iPhone</translation>
    </message>
    <message>
        <source>⚠︎ 시스템 설정에서 자동 실행을 허용해 주세요…</source>
        <translation>⚠︎ Allow Kovrel to start at login in the system settings…</translation>
    </message>
    <message>
        <source>⚠︎ 창 전환에 손쉬운 사용 권한이 필요해요…</source>
        <translation>⚠︎ Switching windows needs accessibility access…</translation>
    </message>
    <message>
        <source>버튼 편집…</source>
        <translation>Edit Buttons…</translation>
    </message>
    <message>
        <source>아이폰 연결하기…</source>
        <translation>Connect iPhone…</translation>
    </message>
    <message>
        <source>페어링된 기기</source>
        <translation>Paired Devices</translation>
    </message>
    <message>
        <source>페어링된 기기 없음</source>
        <translation>No Paired Devices</translation>
    </message>
    <message>
        <source>%@ 연결</source>
        <translation>Paired %@</translation>
    </message>
    <message>
        <source>연결 해제</source>
        <translation>Unpair</translation>
    </message>
    <message>
        <source>로그인 시 자동 실행</source>
        <translation>Start at Login</translation>
    </message>
    <message>
        <source>언어</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>시스템 설정 따르기</source>
        <translation>Same as System</translation>
    </message>
    <message>
        <source>다시 실행해서 언어 적용</source>
        <translation>Relaunch to Apply the Language</translation>
    </message>
    <message>
        <source>버전 %@ · 기능과 구성은 업데이트로 바뀔 수 있어요</source>
        <translation>Version %@ · Features and layout may change with updates</translation>
    </message>
    <message>
        <source>Kovrel 종료</source>
        <translation>Quit Kovrel</translation>
    </message>
</context>
</TS>
