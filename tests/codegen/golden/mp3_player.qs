$Body
    Q7TR41K

//-----------------------------------------------------
$option
//-----------------------------------------------------
    AudioCh    = 1
    ResetPin   = 1
    HzFreq     = 3 Hz
    DynaLevel  = 64
    HzStart    = 0xFFFF
    NoDebounce = 0x0000
    PerformanceGuard = 0
    Sink       = 0x0000
    PullHigh   = 0xFFDF
    ChipOption = 25.4h8h10h40h80h

//-----------------------------------------------------
    HwACC      = ad4,VolCtrl
    DirectTG   = 5
    OutputPin  = 2
    Debounce   = 16 ms
    ForcedPin  = O1:P03,O2:P07
    Loudness   = 1.00
    SleepOnPause = 1

$File
    "<DIR>/a.wav",AD4

//-----------------------------------------------------
$input
EnTG: DoPlay DoBackward DoForward DoIncVol DoDecVol 

//-----------------------------------------------------
$output
DOV: 0 1 
OS_0008: 1 1 

OS_0000: 0 1 

OS_0088: 1 STL 

//-----------------------------------------------------
$macro
DoDispatch macro idx
{
    move    a,[idx] ; base0
    cmp     a,_CONST_GroupTabSize
    jc      @JmpGrp
    jump    QX_FG_GrpEnd
@JmpGrp:
    move    x,a
    move    a,[GROUP_LO+x]
    move    [_temp0],a
    move    a,[GROUP_HI+x]
    move    [_temp0+1],a
    jump    [_temp0]
}

//-----------------------------------------------------
GroupTab macro
{
    GEH EQU (QX_FG_DefCmd>>8)
    GEL EQU (QX_FG_DefCmd&0xff)

    GROUP_HI:
    DB QX_FG_G1>>8, QX_FG_G2>>8, GEH, QX_FG_G4>>8
    DB QX_FG_G5>>8

    GROUP_LO:
    DB QX_FG_G1&0xff, QX_FG_G2&0xff, GEL, QX_FG_G4&0xff
    DB QX_FG_G5&0xff

}
$path
    const GroupTabSize = 5 ;
    const LastGroupIdx = 4 ;
    int bPlay = 0 ;
    int bPause = 0 ;
    int bRepeat = 0 ;
    int idx = 0 ;
    int iVol ;
    int xi ;
DoForward()
{
    bPlay = 1 ;
    if(idx==LastGroupIdx)
        idx=0 ;
    else
        idx++ ;
    DoPlayGroupByIdx ;
}
DoBackward()
{
    bPlay = 1 ;
    if(idx==0)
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
//-----------------------------------------------------
PowerOn( )
{
    DOV ;
    
    iVol = 12 ; // VOL(12/16)
    if( iVol == 0)
        Vol(1);
    else
        Vol(iVol);
    SetAmpDrive(4/4) ;
    LVR(1) ;
    idx = 0 ;
    bRepeat = 1 ;
    bPause = 0 ;
    bPlay = 0 ;
}
Sleep( )
{
    if(PauseV)
            ;
    else
        DOV ;
}
DoPlay()
{

	if(bPlay == 0)
	{
		bPlay = 1 ;
		DoPlayGroupByIdx ;
	}
	else
	{
		Stop ;
		bPlay = 0 ;
	}

}
DoPlayGroupByIdx()
{
        DoDispatch(idx);
    G1:        // # Group1 
        //-------------------------
        //  steps     ( general ) 
        //-------------------------
        OS_0008;    PlayW(V1,7813);         // a.wav 
        goto GrpEnd ;

    //-------------------------
    G2:        // # Group2 
        //-------------------------
        //  steps     ( general ) 
        //-------------------------
        OS_0000;    PlayW(V1,7813);         // a.wav 
        goto GrpEnd ;

    //-------------------------
    G4:        // # Group4 
        //-------------------------
        //  steps     ( general ) 
        //-------------------------
        OS_0088;    PlayW(V1,7813);         // a.wav 
        goto GrpEnd ;

    //-------------------------
    G5:        // # Group5 
        //-------------------------
        //  steps     ( general ) 
        //-------------------------
        OS_0008;    PlayW(V1,7813);         // a.wav 
        goto GrpEnd ;

    //-------------------------
    DefCmd:
        DOV ;
    GrpEnd:
        CheckRepeat ;
        GroupTab() ; // insert group table 
}
DoIncVol()
{
    if( iVol == 16 )
    {              
 		iVol = 0 ;
    }              
    else           
    {              
    	iVol += 1 ;
    }
    if( iVol == 0)
        Vol(1);
    else
        Vol(iVol);
}
DoDecVol()
{
    if( iVol == 0 )
    {              
 		iVol = 16 ;
    }              
    else           
    {              
    	iVol -= 1 ;
    }
    if( iVol == 0)
        Vol(1);
    else
        Vol(iVol);
}
//-----------------------------------------------------
