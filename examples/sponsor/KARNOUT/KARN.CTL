012/003 Lakeside Hub, our hub for nets 012 and 013
012/007 Seaview BBS
