$Body
    Q7TR41K

//-----------------------------------------------------
$option
    Protocol   = H1W,MsbFirst,RisingEdge    
    ForcedPin  = mcu.rx:p00,o1:p01,o2:p02 
    AudioCh    = 1
    ResetPin   = 0
    HzFreq     = 3 Hz
    DynaLevel  = 64
    HzStart    = 0xFFFF
    NoDebounce = 0x0000
    PerformanceGuard = 0
    Sink       = 0x0000
    PullHigh   = 0xFFFF
    ChipOption = 25.4h8h10h40h80h

//-----------------------------------------------------
    HwACC      = VolCtrl
    Loudness   = 1.00
    SleepOnPause = 1

    OutputPin  = 0
    ForcedPin  = 

$File

//-----------------------------------------------------
//-----------------------------------------------------
$macro
DoDispatch macro idx
{
    move    a,[idx] ; base0
    cmp     a,_CONST_GroupTabSize
    jc      @JmpGrp
    jump    QX_FG_CmdEnd
@JmpGrp:
    move    x,a
    move    a,[GROUP_LO+x]
    move    [_temp0],a
    move    a,[GROUP_HI+x]
    move    [_temp0+1],a
    jump    [_temp0]
}
GetVolValue macro xi
{
    move 	a,[speech_vol]
    move 	[xi],a
}

//-----------------------------------------------------
GroupTab macro
{
    GEH EQU (QX_FG_DefCmd>>8)
    GEL EQU (QX_FG_DefCmd&0xff)

    GROUP_HI:

    GROUP_LO:

}
$path
    int bPlay = 0 ;
    int bPause = 0 ;
    int bRepeat = 0 ;
    int iVol = 0 ;
    int idx  = 1 ;
    const GroupTabSize = 0 ;
    const LastGroupIdx = 0 ;
    int xi ;
DoPlay()
{
    idx = RxData ;
    idx &= 0xdf ;
    bPlay = 1 ;
    DoPlayGroupByIdx ;
}
DoPlayNext()
{
    bPlay = 1 ;
    if(idx==LastGroupIdx)
        idx=1 ;
    else
        idx++ ;
    DoPlayGroupByIdx ;
}
DoPlayPrevious()
{
    bPlay = 1 ;
    if(idx==1)
        idx = LastGroupIdx ;
    else
        idx-- ;
    DoPlayGroupByIdx ;
}
CheckRepeat()
{
    waitv ;
    if(bRepeat!=0)
    {
        DoPlayGroupByIdx ;
    }
    bPlay = 0 ;
}
DoSetVol()
{
    xi  = RxData ;
    Xi &= 0xf ;
    if(Xi==0)
        Xi = 1 ;
    Vol(xi);
}
DoRepeatOn()
{
    bRepeat  = 1 ;
}
DoRepeatOff()
{
    bRepeat = 0 ;
}
DoVolMinus()
{
    Vol-- ;
    GetVolValue(xi);
    if(xi==0)
        Vol(1);
}
DoVolPlus()
{
    Vol++ ;
}
DoPauseResume()
{
    if(bPlay != 0)
    {
        if(PauseV)
            ResumeV ;
        else
            PauseV ;
    }
}
PowerOn( )
{
    
    iVol = 8 ; // VOL(4/8)
    if( iVol == 0)
        Vol(1);
    else
        Vol(iVol);
    SetAmpDrive(3/4) ;
    LVR(0) ;
    idx = 1 ;
    bRepeat = 0 ;
    bPause = 0 ;
    bPlay = 0 ;
}
Sleep( )
{
}
DoPlayGroupByIdx()
{
        DoDispatch(idx);
    DefCmd:
    CmdEnd:
        CheckRepeat ;
        GroupTab() ; // insert group table 
}
ProtocolHandler()
{
    xi = RxData ;
     
    if(xi !=0)
	  {
        if(xi<0xe0)  // 1 ~ df
		      DoPlay ;
            
        if(xi<0xf0) // e0 ~ ef
            DoSetVol ;
            
        switch(xi){
        case 0xf8: DoRepeatOff ;    break ;
        case 0xf9: DoRepeatOn ;     break ;
        case 0xfa: DoVolMinus ;     break ;
        case 0xfb: DoVolPlus ;      break ;
        case 0xfc: DoPlayNext ;     break ;
        case 0xfd: DoPlayPrevious ; break ;
        case 0xfe: DoPauseResume ;  break ;
        case 0xff: Stop; bPlay = 0; break ;
        }
    }
}
//-----------------------------------------------------
